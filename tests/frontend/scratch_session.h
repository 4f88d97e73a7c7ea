// A real session in a scratch folder for the windows' GUI tests: the open boot ROM as OS7.rom in a ROM folder of its
// own (COLECO_ROM_DIR points there), a test cartridge from guest/ as "cart_path", settings and data in the folder,
// and the adapter runtime, audio and gamepads off so that nothing needs network ports or devices.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "guest/guest_images.h"
#include "session/session.h"
#include "session/settings.h"

// Writes the guest image `image_name` to `path`; false, with a test failure, when it cannot.
inline bool scratch_write_image(const std::filesystem::path& path, const char* image_name) {
    const kz_guest_image* image = kz_guest_image_find(image_name);
    if (image == nullptr) {
        ADD_FAILURE() << "no guest image " << image_name;
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image->data), static_cast<std::streamsize>(image->size));
    if (!out.good()) {
        ADD_FAILURE() << "could not write " << path;
        return false;
    }
    return true;
}

// Empties `root` and makes a session there with the guest image `cartridge_image` as root/<image>.rom in
// "cart_path" (its path in `cartridge_path` when given). Null, with a test failure, when a step fails.
inline colecosession* scratch_session_new(const std::filesystem::path& root, const char* cartridge_image,
                                          std::string* cartridge_path = nullptr) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "roms");
    const std::string cartridge = (root / (std::string(cartridge_image) + ".rom")).string();
    if (!scratch_write_image(root / "roms" / "OS7.rom", "openboot") || !scratch_write_image(cartridge, cartridge_image))
        return nullptr;
    setenv("COLECO_ROM_DIR", (root / "roms").c_str(), 1);
    const std::string config = (root / "config").string();
    const std::string data = (root / "data").string();
    const colecosession_overrides overrides{config.c_str(), data.c_str(), nullptr};
    colecosession* session = colecosession_new(&overrides);
    if (session == nullptr) {
        ADD_FAILURE() << "no session in " << root;
        return nullptr;
    }
    for (const char* key : {"enable_korvane", "enable_audio", "enable_gamepad"})
        colecosession_set_int(session, key, 0);
    colecosession_set_str(session, "cart_path", cartridge.c_str());
    if (cartridge_path) *cartridge_path = cartridge;
    return session;
}
