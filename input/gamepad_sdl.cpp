// The gamepad device layer on SDL2 (see gamepad_sdl.h). Each function is a thin translation; SDL's joystick functions
// lock SDL's own joystick list, so the user-interface thread may read names while the gamepad thread pumps events.
#include "input/gamepad_sdl.h"

#include <SDL.h>
#include <cstddef>

#include <cstdio>

namespace {

SDL_GameController* gamepad_of(const padlayer_handles* handles) {
    return static_cast<SDL_GameController*>(handles->gamepad);
}

// An opened gamepad leaves the joystick field null, so its underlying joystick is fetched from
// SDL. That pointer is borrowed: it belongs to the controller and must not be closed separately.
// The result is null when neither handle is open.
SDL_Joystick* joystick_of(const padlayer_handles* handles) {
    if (handles->gamepad != nullptr) return SDL_GameControllerGetJoystick(gamepad_of(handles));
    return static_cast<SDL_Joystick*>(handles->joystick);
}

}  // namespace

int padlayer_init(char* error, int size) {
    // Hints come before the subsystem starts, since SDL reads them while initialising. This one
    // keeps SDL from taking over the process's interrupt and terminate signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    // Without this SDL drops joystick input while none of its own windows has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Starting the game controller subsystem also starts the joystick and event subsystems, which
    // the raw joystick calls below rely on.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (error != nullptr && size > 0) std::snprintf(error, static_cast<size_t>(size), "%s", SDL_GetError());
        return -1;
    }
    return 0;
}

void padlayer_quit() {
    // SDL counts subsystem starts, so this balances one successful padlayer_init.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int padlayer_device_count() {
    int count = SDL_NumJoysticks();
    // SDL reports an error as a negative number, which becomes "no devices" here.
    return count > 0 ? count : 0;
}

// Works on a device that is not open. Device indices shift as devices come and go, whereas an
// instance id stays with its device while it is connected.
int32_t padlayer_device_instance(int device_index) {
    return SDL_JoystickGetDeviceInstanceID(device_index);
}

// Success leaves exactly one handle set; failure leaves both null and returns -1. Old handles are
// overwritten without being closed, so close them first.
int padlayer_open(int device_index, padlayer_handles* handles) {
    handles->gamepad = nullptr;
    handles->joystick = nullptr;
    if (SDL_IsGameController(device_index)) handles->gamepad = SDL_GameControllerOpen(device_index);
    // Reached when SDL has no gamepad mapping for the device, and also when opening it as a
    // gamepad failed.
    if (handles->gamepad == nullptr) handles->joystick = SDL_JoystickOpen(device_index);
    return handles->gamepad != nullptr || handles->joystick != nullptr ? 0 : -1;
}

void padlayer_close(padlayer_handles* handles) {
    if (handles->gamepad != nullptr) SDL_GameControllerClose(gamepad_of(handles));
    if (handles->joystick != nullptr) SDL_JoystickClose(static_cast<SDL_Joystick*>(handles->joystick));
    // Clearing both fields makes a second close do nothing.
    handles->gamepad = nullptr;
    handles->joystick = nullptr;
}

int32_t padlayer_instance(const padlayer_handles* handles) {
    SDL_Joystick* joystick = joystick_of(handles);
    return joystick != nullptr ? SDL_JoystickInstanceID(joystick) : -1;
}

void padlayer_name(const padlayer_handles* handles, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return;
    const char* name = handles->gamepad != nullptr ? SDL_GameControllerName(gamepad_of(handles))
                                                   : SDL_JoystickName(joystick_of(handles));
    // A device may have no name, and a null pointer must not reach the %s format.
    std::snprintf(buffer, static_cast<size_t>(size), "%s", name != nullptr ? name : "");
}

void padlayer_guid(const padlayer_handles* handles, uint8_t guid[PADLAYER_GUID_BYTES],
                   char text[PADLAYER_GUID_TEXT_CHARS]) {
    SDL_JoystickGUID value = SDL_JoystickGetGUID(joystick_of(handles));
    for (int index = 0; index < PADLAYER_GUID_BYTES; ++index)
        guid[index] = value.data[index];
    SDL_JoystickGetGUIDString(value, text, PADLAYER_GUID_TEXT_CHARS);
}

// Returns 1 with a single translated event, or 0 once the queue is empty, so call it repeatedly to
// drain the queue. Events of other types are taken off the queue and discarded on the way.
int padlayer_next_event(padlayer_event* event) {
    SDL_Event raw;
    while (SDL_PollEvent(&raw)) {
        *event = padlayer_event{};
        switch (raw.type) {
            case SDL_JOYDEVICEADDED:
            case SDL_CONTROLLERDEVICEADDED:
                event->kind = PADLAYER_EVENT_ADDED;
                // In an "added" event SDL's which is a device index, ready for padlayer_open; in a
                // "removed" event it is an instance id. SDL announces a recognised gamepad both as
                // joystick and as controller, so one plug-in can be reported twice.
                event->device_index = raw.type == SDL_JOYDEVICEADDED ? raw.jdevice.which : raw.cdevice.which;
                return 1;
            case SDL_JOYDEVICEREMOVED:
            case SDL_CONTROLLERDEVICEREMOVED:
                event->kind = PADLAYER_EVENT_REMOVED;
                event->instance = raw.type == SDL_JOYDEVICEREMOVED ? raw.jdevice.which : raw.cdevice.which;
                return 1;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                event->kind = PADLAYER_EVENT_GAMEPAD_BUTTON;
                event->instance = raw.cbutton.which;
                event->number = raw.cbutton.button;
                event->value = raw.type == SDL_CONTROLLERBUTTONDOWN ? 1 : 0;
                return 1;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                // An opened gamepad can also raise raw joystick events for the same press. The
                // numbers follow the device's own order, not the standard gamepad one, so the kind
                // decides how to read them.
                event->kind = PADLAYER_EVENT_JOYSTICK_BUTTON;
                event->instance = raw.jbutton.which;
                event->number = raw.jbutton.button;
                event->value = raw.type == SDL_JOYBUTTONDOWN ? 1 : 0;
                return 1;
            case SDL_JOYHATMOTION:
                event->kind = PADLAYER_EVENT_JOYSTICK_HAT;
                event->instance = raw.jhat.which;
                event->number = raw.jhat.hat;
                // A bit set rather than 0 or 1: up 1, right 2, down 4, left 8, so up-right is 3
                // and centred is 0.
                event->value = raw.jhat.value;
                return 1;
            default: break;  // axis motion is read by polling; other events are not ours
        }
    }
    return 0;
}

// The handle decides what the axis number means: SDL's standard gamepad axis or the device's own.
// Sticks span -32768 to 32767, while gamepad triggers run from 0 to 32767.
int padlayer_axis(const padlayer_handles* handles, int axis) {
    if (handles->gamepad != nullptr)
        return SDL_GameControllerGetAxis(gamepad_of(handles), static_cast<SDL_GameControllerAxis>(axis));
    return SDL_JoystickGetAxis(joystick_of(handles), axis);
}

int padlayer_axis_count(const padlayer_handles* handles) {
    // Counts the raw axes even for a gamepad, so it is no bound for the standard axis numbers
    // padlayer_axis takes there.
    return SDL_JoystickNumAxes(joystick_of(handles));
}

int padlayer_hat_count(const padlayer_handles* handles) {
    return SDL_JoystickNumHats(joystick_of(handles));
}

int padlayer_hat(const padlayer_handles* handles, int hat) {
    // Gives the same direction bits as the hat events, for gamepads too, through their underlying
    // joystick.
    return SDL_JoystickGetHat(joystick_of(handles), hat);
}

// Gives 1 while held and 0 otherwise; as with axes, the numbering depends on which handle is open.
int padlayer_button(const padlayer_handles* handles, int button) {
    if (handles->gamepad != nullptr)
        return SDL_GameControllerGetButton(gamepad_of(handles), static_cast<SDL_GameControllerButton>(button));
    return SDL_JoystickGetButton(joystick_of(handles), button);
}
