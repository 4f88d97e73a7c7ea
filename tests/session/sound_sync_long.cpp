// The long run: a million frames of the demo cartridge (4.6 hours of console time) through the host's audio
// production, as fast as the machine goes and without sleeping. Sound must stay in step with the picture: the
// mixer never lags more than one frame's samples and never has to catch up (which would cut out 150 ms of sound), and
// the million frames take exactly a million times 59,736 T-states, the time the host paces them at.
//
// Built outside the everyday test programs and labelled slow: it runs about a minute and a half on one core.
// KZ_SOUND_SYNC_FRAMES overrides the frame count for a quick look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "guest/guest_images.h"
#include "session/audio_ring.h"
#include "session/host.h"

namespace {

constexpr int sample_rate_hz = 44100;

long frames_to_run() {
    const char* text = std::getenv("KZ_SOUND_SYNC_FRAMES");
    if (text != nullptr && std::atol(text) > 0) return std::atol(text);
    return 1000000;
}

TEST(SoundSync, AMillionFramesOfTheDemoKeepSoundWithThePicture) {
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    const kz_guest_image* demo = kz_guest_image_find("demo");
    ASSERT_NE(boot, nullptr);
    ASSERT_NE(demo, nullptr);
    adamcore_config config{};
    config.bios_data = boot->data;
    config.machine_kind = 1;
    config.sgm = 1;
    config.sample_rate = sample_rate_hz;
    std::unique_ptr<adamcore, void (*)(adamcore*)> core(adamcore_create(&config), adamcore_destroy);
    ASSERT_TRUE(core);
    ASSERT_GT(adamcore_cart_insert(core.get(), demo->data, static_cast<long>(demo->size)), 0);

    auto ring = std::make_unique<audio_ring>();
    audio_ring_clear(ring.get());
    std::vector<int16_t> device(AUDIO_RING_MAX_BATCH_SAMPLES);
    double device_owed = 0.0;  // the sound card pulls at 44,100 Hz while the host paces frames at 59.92 Hz
    const long frames = frames_to_run();
    uint64_t rendered = 0;
    int worst_lag = 0;
    for (long frame = 0; frame < frames; ++frame) {
        adamcore_run_frame(core.get());
        const int owed = adamcore_audio_backlog(core.get());
        coleco_host_produce_audio(ring.get(), core.get());
        rendered += static_cast<uint64_t>(owed - adamcore_audio_backlog(core.get()));
        if (adamcore_audio_backlog(core.get()) > worst_lag) worst_lag = adamcore_audio_backlog(core.get());
        device_owed += COLECO_HOST_SAMPLES_PER_FRAME_44K;
        const int pull = static_cast<int>(device_owed);
        device_owed -= pull;
        audio_ring_consume(ring.get(), device.data(), pull, 0);
    }

    adamcore_regs regs{};
    adamcore_get_regs(core.get(), &regs);
    const uint64_t grid = static_cast<uint64_t>(frames) * ADAMCORE_TSTATES_PER_FRAME;
    EXPECT_GE(regs.tstates, grid);
    EXPECT_LT(regs.tstates - grid, static_cast<uint64_t>(ADAMCORE_TSTATES_PER_LINE))
        << "frames ran " << static_cast<double>(regs.tstates - grid) / frames << " T-states long on average";
    EXPECT_LT(worst_lag, 736) << "the sound fell behind the picture";
    // A catch-up moves the mixer without rendering: what was rendered would then fall short of the emulated time.
    const uint64_t published = regs.tstates * sample_rate_hz / ADAMCORE_CLOCK_HZ;
    EXPECT_EQ(rendered + static_cast<uint64_t>(adamcore_audio_backlog(core.get())), published)
        << "the mixer caught up, dropping " << published - rendered << " samples";
}

}  // namespace
