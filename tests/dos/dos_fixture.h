// Test fixture for the DOS utilities: a simulated PC with the simulated Korvane driver whose link is an in-process
// fake adapter (a function the test supplies), plus helpers to run a tool and read what it sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos_driver.h"
#include "dos/dos_pc.h"

// Answers one adapter request: → 1 done (reply bytes in `reply`), 0 refused, -1 no answer.
using fake_adapter_fn = std::function<int(const dos_link_request&, std::vector<uint8_t>& reply)>;

struct dos_bench {
    dos_pc pc;
    dos_driver driver;
    fake_adapter_fn adapter;
    std::vector<dos_link_request> packets;  // what reached the link (data pointers are not kept)
    std::vector<std::vector<uint8_t>> packet_data;
    std::filesystem::path files;

    dos_bench() {
        char name[] = "/tmp/kz_dos_XXXXXX";
        files = mkdtemp(name);
        dos_pc_init(pc, files.string());
        dos_driver_install(pc, driver, {transact, this});
    }
    ~dos_bench() { std::filesystem::remove_all(files); }

    static int transact(void* context, const dos_link_request& request, uint8_t* in, size_t capacity, size_t* length) {
        auto* self = static_cast<dos_bench*>(context);
        self->packets.push_back(request);
        self->packets.back().data = nullptr;
        self->packet_data.emplace_back(request.data, request.data + request.data_length);
        *length = 0;
        if (!self->adapter) return -1;
        std::vector<uint8_t> reply;
        int result = self->adapter(request, reply);
        *length = std::min(capacity, reply.size());
        std::copy(reply.begin(), reply.begin() + static_cast<long>(*length), in);
        return result;
    }

    int run(dos_program_fn main, std::vector<std::string> argv) {
        pc.out.clear();
        pc.err.clear();
        driver.trace.clear();
        return dos_pc_run(pc, main, argv);
    }

    // The commands of the INT F5h requests, in order.
    std::vector<int> commands() const {
        std::vector<int> sent;
        for (const auto& entry : driver.trace)
            sent.push_back(entry.command);
        return sent;
    }
};
