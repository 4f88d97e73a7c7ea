// A scripted stand-in for the session behind frontend_session_ops: it records every call in order as a short text
// ("start:<cart>", "key:0x61:down", "rom_import:<path>", ...) and answers from fields the test sets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "frontend/session_ops.h"

// A test fills the fields and passes the table from ops() to the code under test. The callbacks
// capture nothing: they find the fake through the session pointer, or through current() where they
// receive none and need its fields. Actions append a line to calls, while plain queries leave no
// trace there, and both media imports end in ops_import_media. The table holds the fake's raw
// address, so the fake must outlive whatever uses it.
struct fake_session {
    // record() appends under calls_lock, so a test that reads this while an import may be running
    // must take the lock as well.
    std::vector<std::string> calls;
    // Shared by tests and callbacks: what set_int stores here, get_int returns afterwards.
    std::map<std::string, int> ints;
    std::map<std::string, std::string> strs;
    // Start is recorded whatever this says. A test that makes it fail sets last_error itself,
    // since start does not.
    int start_result = 0;
    std::string last_error;
    std::string port_notice;  // what korvane_port_notice answers
    int has_bios = 1;
    std::set<std::string> rom_paths;         // media_is_rom answers 1 for these
    std::map<std::string, int> rom_results;  // rom_import result per path (default 1)
    std::set<std::string> failing_media;     // import_media fails for these, with last_error "bad <path>"
    std::set<std::string> refused_values;    // set_str refuses these values, with last_error "refused <value>"
    std::map<std::string, int> kind_calls;   // how often media_kind examined each path
    // Atomic because the test changes it while the import thread polls it. Clear it before waiting
    // for that thread, or the import never ends.
    std::atomic<bool> hold_imports{false};   // imports wait while set (a slow file, seen from the window)
    std::map<uint32_t, int> sysaction_keys;  // keysym → system action
    std::set<uint32_t> bound_keys;           // keysyms bound to a controller target
    // Taken from the front, one per sysaction_take call, so actions arrive in the order the test
    // added them.
    std::vector<int> queued_actions;
    std::vector<uint16_t> frame = std::vector<uint16_t>(256 * 212, 0);
    // Change this together with frame, as copy_frame compares only the serial. At 0, a reader that
    // also starts at 0 gets no picture.
    uint64_t frame_serial = 0;
    std::atomic<int> vsync_reports{0};  // notify_vsync calls with a real vertical blank

    // Valid only for the pointer that ops() put in the table's session field, as the cast checks
    // nothing.
    static fake_session* self(void* session) { return static_cast<fake_session*>(session); }
    // Media work runs on the window's import thread: calls are recorded under a lock.
    std::mutex calls_lock;
    void record(const std::string& text) {
        std::lock_guard<std::mutex> hold(calls_lock);
        calls.push_back(text);
    }
    static int kind_by_name(const fake_session* fake, const char* path) {
        // Tested before the extension, so a listed "os7.rom" is a BIOS and not a cartridge.
        if (fake->rom_paths.count(path)) return FRONTEND_MEDIA_BIOS;
        const size_t length = std::strlen(path);
        // Only the last four characters are compared, with case: "GAME.COL" is of the other kind,
        // and so is a bare ".col", which has no name before it. The file is not opened, so the
        // path need not exist.
        const char* extension = length > 4 ? path + length - 4 : "";
        if (!std::strcmp(extension, ".col") || !std::strcmp(extension, ".rom")) return FRONTEND_MEDIA_CARTRIDGE;
        if (!std::strcmp(extension, ".dsk")) return FRONTEND_MEDIA_DISK;
        return FRONTEND_MEDIA_OTHER;
    }

    frontend_session_ops ops() {
        // Value-initialised, so a member this function does not set is null or zero and not
        // garbage.
        frontend_session_ops o{};
        o.session = this;
        o.start = [](void* s, const char* cart) {
            // A start without a cartridge is recorded as "start:-", which also keeps a null
            // pointer out of the string.
            self(s)->record(std::string("start:") + (cart ? cart : "-"));
            return self(s)->start_result;
        };
        o.stop = [](void* s) { self(s)->record("stop"); };
        o.last_error = [](void* s) { return self(s)->last_error.c_str(); };
        o.sysaction = [](void* s, int action) { self(s)->record("sysaction:" + std::to_string(action)); };
        o.reset_to_config = [](void* s) { self(s)->record("reset_to_config"); };
        o.sysaction_take = [](void* s, int* action) {
            auto& queue = self(s)->queued_actions;
            // With nothing queued, *action keeps the caller's value.
            if (queue.empty()) return 0;
            *action = queue.front();
            queue.erase(queue.begin());
            return 1;
        };
        o.get_int = [](void* s, const char* key, int fallback) {
            auto it = self(s)->ints.find(key);
            return it == self(s)->ints.end() ? fallback : it->second;
        };
        o.set_int = [](void* s, const char* key, int value) {
            self(s)->ints[key] = value;
            self(s)->record(std::string("set_int:") + key + "=" + std::to_string(value));
            return 0;
        };
        o.set_str = [](void* s, const char* key, const char* value) {
            // The value alone decides, whatever the key. A refused value is neither stored nor
            // recorded, so its absence from calls shows the refusal.
            if (self(s)->refused_values.count(value)) {
                self(s)->last_error = std::string("refused ") + value;
                return -1;
            }
            self(s)->strs[key] = value;
            self(s)->record(std::string("set_str:") + key + "=" + value);
            return 0;
        };
        o.settings_flush = [](void* s) {
            self(s)->record("flush");
            return 0;
        };
        o.bios_available = [](void* s) { return self(s)->has_bios; };
        // Without a session argument the answer comes from the fake whose ops() ran last.
        o.media_is_rom = [](const char* path) { return current()->rom_paths.count(path) ? 1 : 0; };
        o.rom_import = [](void* s, const char* path, char* message, int capacity) {
            self(s)->record(std::string("rom_import:") + path);
            auto it = self(s)->rom_results.find(path);
            const int result = it == self(s)->rom_results.end() ? 1 : it->second;
            std::snprintf(message, static_cast<size_t>(capacity), "%s: %s", path, result > 0 ? "imported" : "unknown");
            // A successful import makes bios_available answer yes from then on, so a test can
            // begin with has_bios 0 and follow the change. Results of 0 and below leave it alone
            // and both report "unknown".
            if (result > 0) self(s)->has_bios = 1;
            return result;
        };
        // Unlike import_media_kind, this does not wait for hold_imports.
        o.import_media = [](void* s, const char* path, char* destination, int capacity) {
            return self(s)->ops_import_media(path, destination, capacity);
        };
        o.media_kind = [](const char* path) {
            {
                // The lock covers the counter only. kind_by_name reads rom_paths without it, so
                // fill that set before imports start.
                std::lock_guard<std::mutex> hold(current()->calls_lock);
                ++current()->kind_calls[path];
            }
            return kind_by_name(current(), path);
        };
        o.import_media_kind = [](void* s, const char* path, int, char* destination, int capacity) {
            // The wait comes before the call is recorded, so a held import is not in calls yet.
            // Afterwards it appears as "import_media:", the same text as the plain import, and the
            // requested kind is ignored.
            while (self(s)->hold_imports.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return self(s)->ops_import_media(path, destination, capacity);
        };
        o.media_is_cartridge = [](const char* path) {
            const size_t length = std::strlen(path);
            // Narrower than kind_by_name: "game.rom" is a cartridge there but gives 0 here.
            return length > 4 && std::strcmp(path + length - 4, ".col") == 0 ? 1 : 0;
        };
        o.key = [](void* s, uint32_t keysym, int is_down) {
            char text[40];
            // The longest text is 19 characters ("key:0x", eight digits, ":down"), so the buffer
            // cannot cut it.
            std::snprintf(text, sizeof text, "key:0x%x:%s", keysym, is_down ? "down" : "up");
            self(s)->record(text);
            // Keys are recorded whether bound or not; only the answer tells them apart.
            return self(s)->bound_keys.count(keysym) ? 1 : 0;
        };
        o.key_sysaction = [](void* s, uint32_t keysym) {
            auto it = self(s)->sysaction_keys.find(keysym);
            return it == self(s)->sysaction_keys.end() ? -1 : it->second;
        };
        // Every bound key reports the same target, 3, so this tells bound from unbound but not
        // which control.
        o.target_for_key = [](void* s, uint32_t keysym) { return self(s)->bound_keys.count(keysym) ? 3 : -1; };
        o.release_all = [](void* s) { self(s)->record("release_all"); };
        o.keysym_from_evdev = [](int) { return uint32_t{0}; };
        o.gamepad_generation = [](void*) { return 0; };
        o.gamepad_last_event = [](void*, char* buffer, int size) {
            // Leaves a valid empty string for callers that print the buffer, and writes nothing
            // when there is no room.
            if (buffer && size > 0) buffer[0] = '\0';
            return 0;
        };
        o.copy_frame = [](void* s, uint16_t* destination, uint64_t* serial) {
            // The caller passes the serial it last saw. With 0 against a frame_serial of 1 the
            // picture is copied and the caller's serial becomes 1; the next call returns 0 and
            // leaves the destination alone.
            if (*serial == self(s)->frame_serial) return 0;
            // Copies 256 x 212 pixels of two bytes, 108544 bytes at the default size, so the
            // destination must hold that many.
            std::memcpy(destination, self(s)->frame.data(), self(s)->frame.size() * 2);
            *serial = self(s)->frame_serial;
            return 1;
        };
        o.notify_vsync = [](void* s, int is_vblank) { self(s)->vsync_reports += is_vblank != 0 ? 1 : 0; };
        o.korvane_external = [](void*) { return 0; };
        o.korvane_running = [](void*) { return 0; };
        o.korvane_webui_url = [](void*) { return ""; };
        o.korvane_port_notice = [](void* s) { return self(s)->port_notice.c_str(); };
        o.korvane_copy_log = [](void*, char* buffer, int size) {
            if (buffer && size > 0) buffer[0] = '\0';
            return 0;
        };
        // With two fakes, the later ops() call wins for the callbacks that take no session. The
        // pointer is not cleared when a fake goes away, so a new one must call ops() before those
        // are used again.
        current() = this;
        return o;
    }

    int ops_import_media(const char* path, char* destination, int capacity) {
        // Recorded before the failure check, so failed attempts are in calls too.
        record(std::string("import_media:") + path);
        if (failing_media.count(path)) {
            last_error = std::string("bad ") + path;
            return -1;
        }
        // The whole path is appended, not just the file name: "a.col" becomes "/carts/a.col". On
        // failure the destination is not written.
        std::snprintf(destination, static_cast<size_t>(capacity), "/carts/%s", path);
        return 0;
    }

    // media_is_rom takes no session: it reads the most recent fake that handed out its ops.
    static fake_session*& current() {
        // A local static in an in-class function is one object for the whole program, even when
        // several source files include this header. It is null until the first ops() call, and
        // returning a reference lets ops() assign it.
        static fake_session* instance = nullptr;
        return instance;
    }
};
