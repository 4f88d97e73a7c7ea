// The video text provider registration (see video_text.h). The video inspector of this library is the provider
// unless something else registers: its one-shot tab describes the debugger's machine by section.
#include "debugger/video_text.h"

#include <atomic>
#include <climits>

#include "debugger/vidtab.h"

namespace {

int inspector_video_text(colecodebug* dbg, const char* section, char* buf, size_t size) {
    return colecovid_tab_text_for(dbg, section, buf, size > INT_MAX ? INT_MAX : static_cast<int>(size));
}

std::atomic<colecodebug_video_text_fn> video_text_function{inspector_video_text};

}  // namespace

void colecodebug_set_video_text(colecodebug_video_text_fn function) {
    video_text_function.store(function);
}

colecodebug_video_text_fn colecodebug_video_text_hook() {
    return video_text_function.load();
}
