// The video text provider registration (see video_text.h).
#include "debugger/video_text.h"

#include <atomic>

namespace {

std::atomic<colecodebug_video_text_fn> video_text_function{nullptr};

}  // namespace

void colecodebug_set_video_text(colecodebug_video_text_fn function) {
    video_text_function.store(function);
}

colecodebug_video_text_fn colecodebug_video_text_hook() {
    return video_text_function.load();
}
