// Per-user directories (environment variables, overrides, the ROM directory variable), directory creation, the
// runtime library search and the seeding of the runtime tree, all inside a temporary folder.
#include "session/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each variable listed here is saved, cleared and later restored by the fixture. A test that sets
// one outside this list would leak it into the tests that follow.
const char* const managed_variables[] = {"APPDATA", "LOCALAPPDATA",   "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                         "HOME",    "COLECO_ROM_DIR", "KORVANE_LIB_DIR", "KORVANE_LIB"};

// Replaces the content if the file already exists. Where only existence matters, the default
// leaves a file of one byte.
void touch(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The environment and the working directory belong to the whole process, so the fixture records
// both before a test and puts them back afterwards. Each test starts with none of the managed
// variables set, whatever the caller's shell exports.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : managed_variables) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, since the pointer from getenv need not stay
            // valid after it. An unset variable is kept as nullopt, which differs from one set to
            // an empty string.
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        char pattern[] = "/tmp/kz_paths_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        saved_cwd = fs::current_path();
        session.reset(new colecosession{});
    }
    void TearDown() override {
        // Leaves the temporary folder before deleting it, because a test may have made it the
        // working directory.
        fs::current_path(saved_cwd);
        fs::remove_all(root);
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    std::map<std::string, std::optional<std::string>> saved;
    fs::path root;
    fs::path saved_cwd;
    std::unique_ptr<colecosession> session;
};

TEST_F(PathsTest, DirectoriesFollowTheEnvironment) {
    struct environment_case {
        const char* name;
        std::map<std::string, std::string> variables;  // values relative to the temporary root
        const char* config_dir;
        const char* data_dir;
    };
    // The first two rows also set HOME, which shows that the more specific variables win over it.
    // In the third row only HOME is set, so the config directory becomes
    // <root>/home/.config/korvane-zu-coleco and the settings path adds /settings.ini to that.
    const environment_case cases[] = {
        {"Windows variables",
         {{"APPDATA", "roam"}, {"LOCALAPPDATA", "local"}, {"HOME", "home"}},
         "roam/korvane-zu-coleco",
         "local/korvane-zu-coleco"},
        {"XDG variables",
         {{"XDG_CONFIG_HOME", "xc"}, {"XDG_DATA_HOME", "xd"}, {"HOME", "home"}},
         "xc/korvane-zu-coleco",
         "xd/korvane-zu-coleco"},
        {"XDG defaults under HOME",
         {{"HOME", "home"}},
         "home/.config/korvane-zu-coleco",
         "home/.local/share/korvane-zu-coleco"},
        {"nothing set: the working directory", {}, "./korvane-zu-coleco", "./korvane-zu-coleco"},
    };
    for (const environment_case& c : cases) {
        // The last row yields paths relative to the working directory; from here they land in the
        // temporary folder and are deleted with it.
        fs::current_path(root);
        // Clears what the previous row set; otherwise APPDATA from the first row would still
        // decide the later ones.
        for (const char* name : managed_variables)
            unsetenv(name);
        for (const auto& [name, value] : c.variables)
            setenv(name.c_str(), (root / value).c_str(), 1);
        session.reset(new colecosession{});
        // One override is null and the other empty: both count as not given, so the environment
        // decides.
        ASSERT_EQ(paths_init(session.get(), nullptr, ""), 0) << c.name << ": " << session->last_error;

        // Without variables the expected text is the relative path itself, not joined to the root,
        // because the session keeps the leading "./".
        std::string config = c.variables.empty() ? c.config_dir : (root / c.config_dir).string();
        std::string data = c.variables.empty() ? c.data_dir : (root / c.data_dir).string();
        EXPECT_EQ(session->config_dir, config) << c.name;
        EXPECT_EQ(session->data_dir, data) << c.name;
        EXPECT_EQ(session->settings_path, config + "/settings.ini") << c.name;
        EXPECT_EQ(session->roms_dir, data + "/roms") << c.name;
        EXPECT_EQ(session->carts_dir, data + "/carts") << c.name;
        EXPECT_EQ(session->korvane_root, data + "/korvane") << c.name;
        EXPECT_EQ(session->korvane_config_file, data + "/korvane/kvconfig.ini") << c.name;
        EXPECT_EQ(session->sd_dir, data + "/korvane/SD") << c.name;
        EXPECT_EQ(session->korvane_data_dir, data + "/korvane/data") << c.name;
        EXPECT_STREQ(session->webui_url, "http://127.0.0.1:11503/");
        for (const std::string& made : {config, data, data + "/roms", data + "/carts"}) {
            EXPECT_TRUE(fs::is_directory(made)) << c.name << ": " << made;
        }
        EXPECT_FALSE(fs::exists(data + "/korvane")) << "the runtime tree waits for provisioning";
    }
}

TEST_F(PathsTest, OverridesAndRomDirectoryVariable) {
    // The explicit config directory must win over APPDATA, whereas COLECO_ROM_DIR wins over the
    // roms folder below the explicit data directory. Only the ROM directory moves; carts stays
    // below dat.
    setenv("APPDATA", (root / "ignored").c_str(), 1);
    setenv("COLECO_ROM_DIR", (root / "myroms").c_str(), 1);
    ASSERT_EQ(paths_init(session.get(), (root / "cfg").c_str(), (root / "dat").c_str()), 0);
    EXPECT_EQ(session->config_dir, (root / "cfg").string());
    EXPECT_EQ(session->roms_dir, (root / "myroms").string());
    EXPECT_EQ(session->carts_dir, (root / "dat/carts").string());
    EXPECT_TRUE(fs::is_directory(root / "myroms"));
    EXPECT_FALSE(fs::exists(root / "dat/roms"));
}

TEST_F(PathsTest, CreationFailuresNameTheDirectory) {
    // A regular file stands where a directory is needed, which makes creation fail even for a user
    // with full rights.
    touch(root / "file");
    const struct {
        const char* config;
        const char* data;
        const char* rom_variable;
        std::string message;
    } cases[] = {
        {"file/cfg", "dat", nullptr, "cannot create config dir " + (root / "file/cfg").string()},
        {"cfg", "file", nullptr, "cannot create data dir " + (root / "file").string()},
        {"cfg", "dat", "file/roms", "cannot create ROM dir " + (root / "file/roms").string()},
    };
    // The ROM variable stays set once a row sets it, so that row has to come last. Each row lets
    // the earlier directories succeed and fails at the one its message names.
    for (const auto& c : cases) {
        if (c.rom_variable) setenv("COLECO_ROM_DIR", (root / c.rom_variable).c_str(), 1);
        EXPECT_EQ(paths_init(session.get(), (root / c.config).c_str(), (root / c.data).c_str()), -1);
        EXPECT_EQ(session->last_error, c.message);
    }
}

TEST_F(PathsTest, MakeDirectoryWithParents) {
    EXPECT_EQ(paths_mkdir_p((root / "a/b/c").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
    EXPECT_EQ(paths_mkdir_p((root / "a/b/c").c_str()), 0) << "existing directories are fine";
    // Doubled and trailing slashes count as single separators, so this creates a/d.
    EXPECT_EQ(paths_mkdir_p((root / "a//d/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root / "a/d"));
    touch(root / "f");
    // An existing path is accepted only if it is a directory; a plain file fails both as the
    // target and as a parent.
    EXPECT_EQ(paths_mkdir_p((root / "f").c_str()), -1);
    EXPECT_EQ(paths_mkdir_p((root / "f/sub").c_str()), -1);
    EXPECT_EQ(paths_mkdir_p(""), -1);
    EXPECT_EQ(paths_mkdir_p(nullptr), -1);
}

class ProvisionTest : public PathsTest {
protected:
    void SetUp() override {
        PathsTest::SetUp();
        ASSERT_EQ(paths_init(session.get(), (root / "cfg").c_str(), (root / "dat").c_str()), 0);
        // The search structure holds bare pointers into the strings below, so these must stay
        // unchanged and outlive each call that uses it.
        search = paths_runtime_search{exe_dir.c_str(), build_dir.c_str(), "", seed_dir.c_str()};
    }
    std::string exe_dir = (root_for_members() / "exe").string();
    std::string build_dir = (root_for_members() / "build").string();
    std::string seed_dir = (root_for_members() / "share/korvane").string();
    paths_runtime_search search{};

    // Members are initialised before SetUp runs: use a fixed per-process folder under /tmp for them.
    static fs::path root_for_members() {
        // The process id keeps test programs running at the same time apart. The function only
        // builds the path; the folder appears when a test touches a file in it.
        return fs::temp_directory_path() / ("kz_paths_search_" + std::to_string(getpid()));
    }
    void TearDown() override {
        // This folder lies outside root, so the base class would not remove it. Tests in one
        // process share it, and a leftover library would change what the next search finds.
        fs::remove_all(root_for_members());
        PathsTest::TearDown();
    }
};

TEST_F(ProvisionTest, LibrarySearchOrder) {
    fs::path env_dir = root / "envlib";
    fs::create_directories(env_dir);
    touch(fs::path(build_dir) / "libkorvane.so");
    touch(fs::path(exe_dir) / "libkorvane.so");
    setenv("KORVANE_LIB_DIR", env_dir.c_str(), 1);
    // The library is in both the executable's and the build directory, and the former wins. The
    // call succeeds although there is no seed tree to copy.
    ASSERT_EQ(paths_provision_korvane_in(session.get(), &search), 0);
    EXPECT_EQ(session->korvane_lib_path, exe_dir + "/libkorvane.so") << "a directory without the library falls through";

    touch(env_dir / "libkorvane.so");
    ASSERT_EQ(paths_provision_korvane_in(session.get(), &search), 0);
    EXPECT_EQ(session->korvane_lib_path, (env_dir / "libkorvane.so").string());
    char found[1024];
    // The call takes no session; it reports the directory in which the latest search found the
    // library.
    paths_runtime_found_dir(found, sizeof found);
    EXPECT_EQ(found, env_dir.string());

    unsetenv("KORVANE_LIB_DIR");
    fs::remove(fs::path(exe_dir) / "libkorvane.so");
    ASSERT_EQ(paths_provision_korvane_in(session.get(), &search), 0);
    EXPECT_EQ(session->korvane_lib_path, build_dir + "/libkorvane.so");

    fs::remove(fs::path(build_dir) / "libkorvane.so");
    touch(root / "named.so");
    // This variable names the library file itself, not a directory, so the found directory is
    // reported as empty.
    setenv("KORVANE_LIB", (root / "named.so").c_str(), 1);
    ASSERT_EQ(paths_provision_korvane_in(session.get(), &search), 0);
    EXPECT_EQ(session->korvane_lib_path, (root / "named.so").string());
    paths_runtime_found_dir(found, sizeof found);
    EXPECT_STREQ(found, "");

    // Only the creation override is left: it stays.
    setenv("KORVANE_LIB", (root / "missing.so").c_str(), 1);
    // Replaces the path left by the previous success. With the named file missing as well, the
    // search finds nothing and must keep this value.
    std::snprintf(session->korvane_lib_path, sizeof session->korvane_lib_path, "/override/libkorvane.so");
    ASSERT_EQ(paths_provision_korvane_in(session.get(), &search), 0);
    EXPECT_STREQ(session->korvane_lib_path, "/override/libkorvane.so");

    // An empty path means that there is no override to fall back on, so the same search now fails.
    session->korvane_lib_path[0] = '\0';
    EXPECT_EQ(paths_provision_korvane_in(session.get(), &search), -1);
    EXPECT_STREQ(session->last_error, "libkorvane not found (build with WITH_KORVANE=ON or set KORVANE_LIB_DIR)");
}

TEST_F(ProvisionTest, SeedsTheRuntimeTreeOnce) {
    // The seed sits in the "korvane" folder next to the library.
    fs::path seed = fs::path(exe_dir) / "korvane";
    touch(fs::path(exe_dir) / "libkorvane.so");
    touch(seed / "kvconfig.ini", "[korvane]\n");
    touch(seed / "data/web/index.html", "<html>");
    touch(seed / "SD/games/demo.rom", std::string(70000, 'r'));  // more than one copy block
    // Following this link would copy a system directory into the user's tree.
    fs::create_symlink("/etc", seed / "SD/outside");

    ASSERT_EQ(paths_provision_korvane_in(session.get(), &search), 0);
    fs::path user = session->korvane_root;
    EXPECT_TRUE(fs::is_regular_file(user / "kvconfig.ini"));
    EXPECT_EQ(fs::file_size(user / "data/web/index.html"), 6u);
    EXPECT_EQ(fs::file_size(user / "SD/games/demo.rom"), 70000u);
    EXPECT_FALSE(fs::exists(user / "SD/outside")) << "links in the seeding source are not followed";
    EXPECT_FALSE(fs::exists(user / "SD/games/demo.rom.part"));

    // A second provisioning never overwrites or completes an existing tree.
    fs::remove(user / "SD/games/demo.rom");
    // The seed still holds both items, so their absence after the second call shows that an
    // existing root is left alone, even with parts missing. A user's deletions therefore last.
    fs::remove_all(user / "data");
    ASSERT_EQ(paths_provision_korvane_in(session.get(), &search), 0);
    EXPECT_FALSE(fs::exists(user / "SD/games/demo.rom"));
    EXPECT_FALSE(fs::exists(user / "data"));
}

// A library named by KORVANE_LIB gives no directory to look beside, and this test puts no korvane
// folder next to the executable, so the tree comes from seed_dir. Its SD folder ends up at sd_dir,
// the directory that the session uses for disk images.
TEST_F(ProvisionTest, InstalledSeedWhenTheLibraryCameFromElsewhere) {
    touch(root / "named.so");
    setenv("KORVANE_LIB", (root / "named.so").c_str(), 1);
    touch(fs::path(seed_dir) / "kvconfig.ini");
    touch(fs::path(seed_dir) / "SD/x.dsk");
    ASSERT_EQ(paths_provision_korvane_in(session.get(), &search), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::path(session->sd_dir) / "x.dsk"));
}

}  // namespace
