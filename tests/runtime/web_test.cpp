// The runtime's web page through raw HTTP requests on loopback: what the page serves, the changes it makes, and the
// refusals that protect it (foreign Host header, missing token, cross-site Origin or Sec-Fetch-Site, names that leave
// the SD folder, oversized uploads), each checked to change nothing on disk or in the slots.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/korvane_runtime.h"

namespace fs = std::filesystem;

namespace {

// Binds a throwaway socket to loopback with the port left at zero, so the kernel picks an unused
// one, then closes it so that the caller can have that number bound by the runtime or by a socket
// of its own.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    // The bind call does not write the chosen port back, so it has to be read from the socket, in
    // network byte order, before the close.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// A status of 0 means that no connection was made or that the answer did not begin with an
// HTTP/1.1 status line. No test expects 0, so such a failure shows up as a plain mismatch.
struct http_reply {
    int status = 0;
    std::string body;
};

// One HTTP/1.1 exchange with "Connection: close"; `headers` are extra lines ("Name: value\r\n" each).
http_reply http(int port, const std::string& method, const std::string& target, const std::string& host,
                const std::string& headers = "", const std::string& body = "") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    http_reply reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    // The length is worked out from the body unless the caller's headers already carry one, which
    // lets a test announce a size it never sends. The search is case-sensitive, so a caller must
    // spell it "Content-Length:" or the request ends up with two.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + headers +
                          (headers.find("Content-Length:") == std::string::npos
                               ? "Content-Length: " + std::to_string(body.size()) + "\r\n"
                               : "") +
                          "\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        // send may accept only part of the request, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the server into an error return instead of a SIGPIPE that would
        // kill the test program. After such an error the code still goes on to read, since a
        // refusal may have arrived before the whole body was taken.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string raw;
    char chunk[8192];
    ssize_t n;
    // Reads until the server closes the connection, which is why the request asks for "Connection:
    // close"; on a connection kept open this loop would wait for more.
    while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
        raw.append(chunk, static_cast<size_t>(n));
    close(fd);
    // The prefix is nine characters long, and atoi stops at the first character that is not a
    // digit, so "HTTP/1.1 403 Forbidden" gives 403.
    if (raw.compare(0, 9, "HTTP/1.1 ") == 0) reply.status = std::atoi(raw.c_str() + 9);
    // The first blank line ends the headers. What follows is returned as received, with no
    // transfer coding undone.
    size_t end = raw.find("\r\n\r\n");
    if (end != std::string::npos) reply.body = raw.substr(end + 4);
    return reply;
}

// Reads in binary so that zero bytes and line ends compare exactly. A file that cannot be opened
// gives an empty string, so a test that cares about absence checks fs::exists instead.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own temporary tree and a running runtime. The port, host and token belong to
// the current run: start() replaces them, and http() and post() calls depend on them, so a test
// that restarts the runtime and wants to talk to the page again goes through start().
class WebTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/korvane-web-XXXXXX";
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        root = mkdtemp(templ);
        fs::create_directories(root / "SD");
        std::ofstream(root / "SD" / "keep.rom") << "cartridge";
        std::ofstream(root / "secret.txt") << "outside SD";
        // A link inside SD whose target lies outside it: the refusal tests use it to show that a
        // harmless-looking name cannot lead out of the folder.
        fs::create_symlink(root / "secret.txt", root / "SD" / "link.rom");
        start();
    }
    void TearDown() override {
        korvane_desktop_stop_runtime();
        // The tree is removed only after the runtime has stopped, so nothing is still working in
        // it.
        fs::remove_all(root);
    }
    void start() {
        web_port = free_port();
        host = "127.0.0.1:" + std::to_string(web_port);
        // The web address is not an argument of the start call but goes through the environment,
        // so it must be set first. The final 1 overwrites the value left by an earlier start in
        // the same process.
        setenv("KORVANE_WEBUI_BIND", host.c_str(), 1);
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, free_port()), 0)
            << korvane_desktop_last_error_message();
        std::string page = http(web_port, "GET", "/", host).body;
        size_t at = page.find("name=\"korvane-token\" content=\"");
        ASSERT_NE(at, std::string::npos);
        at += std::strlen("name=\"korvane-token\" content=\"");
        // Here `at` has been moved past the opening quote of the content attribute, so the token
        // is the text up to the next quote. The length check below catches a page whose markup has
        // changed.
        token = page.substr(at, page.find('"', at) - at);
        ASSERT_EQ(token.size(), 32u);
    }
    // Sends a form with the current token. Values in `form` and `target` must already be
    // percent-encoded, and each line in `extra` must end with \r\n because it is joined straight
    // onto the headers.
    http_reply post(const std::string& target, const std::string& form, const std::string& extra = "") {
        return http(web_port, "POST", target, host,
                    "X-Korvane-Token: " + token + "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + extra,
                    form);
    }
    // Everything a refused request could have changed.
    std::string snapshot() {
        // Lists just the direct entries of SD, with their contents; a file inside a sub-folder
        // needs a check of its own. Reading link.rom follows the link, so a change to secret.txt
        // would show here too.
        std::string state;
        for (const auto& entry : fs::directory_iterator(root / "SD"))
            state += entry.path().filename().string() + "=" + read_text(entry.path()) + ";";
        std::string status = http(web_port, "GET", "/api/status", host).body;
        // The status is cut before the console log, whose lines may grow between two snapshots
        // without any state having changed.
        return state + status.substr(0, status.find("\"log\""));
    }

    fs::path root;
    int web_port = 0;
    std::string host, token;
};

TEST_F(WebTest, PageAndStatusDescribeTheAdapter) {
    http_reply page = http(web_port, "GET", "/", "localhost:" + std::to_string(web_port));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<script src=\"/app.js\""), std::string::npos);
    EXPECT_EQ(http(web_port, "GET", "/app.js", host).status, 200);
    http_reply status = http(web_port, "GET", "/api/status", host);
    ASSERT_EQ(status.status, 200);
    // The size is 9 because SetUp wrote the nine letters of "cartridge".
    EXPECT_NE(status.body.find("{\"name\":\"keep.rom\",\"size\":9,\"dir\":false}"), std::string::npos);
    EXPECT_NE(status.body.find("\"boot_mode\":0"), std::string::npos);
    EXPECT_NE(status.body.find("web: page on http://127.0.0.1:"), std::string::npos);  // the console log
}

TEST_F(WebTest, UploadMountEjectDeleteAndBootModeWithTheToken) {
    // More than 64 KiB of a byte that is not valid UTF-8, so a body cut at that size or treated as
    // text would fail the comparison below.
    std::string image(70000, '\xC0');
    // Calls http() directly because post() would label the body as a form. The file name travels
    // in the query, where %20 stands for the space.
    http_reply uploaded = http(web_port, "POST", "/api/upload?name=new%20game.col", host,
                               "X-Korvane-Token: " + token + "\r\nContent-Type: application/octet-stream\r\n", image);
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    EXPECT_EQ(read_text(root / "SD" / "new game.col"), image);

    ASSERT_EQ(post("/api/mount", "slot=2&name=new%20game.col&mode=1").status, 200);
    ASSERT_EQ(post("/api/bootmode", "mode=1").status, 200);
    std::string status = http(web_port, "GET", "/api/status", host).body;
    EXPECT_NE(status.find("{\"slot\":2,\"host\":0,\"mode\":1,\"file\":\"new game.col\",\"mounted\":false}"),
              std::string::npos);
    EXPECT_NE(status.find("\"boot_mode\":1"), std::string::npos);

    // Slots and boot mode are kept in kvconfig.ini across a restart.
    korvane_desktop_stop_runtime();
    // The values after device2= are the host slot, the mode and the file, matching "host":0,
    // "mode":1 and the name in the status above.
    EXPECT_NE(read_text(root / "kvconfig.ini").find("device2=0,1,new game.col"), std::string::npos);
    start();
    status = http(web_port, "GET", "/api/status", host).body;
    EXPECT_NE(status.find("\"file\":\"new game.col\""), std::string::npos);
    EXPECT_NE(status.find("\"boot_mode\":1"), std::string::npos);

    ASSERT_EQ(post("/api/eject", "slot=2").status, 200);
    // The name alone would still be found, since ejecting leaves the file in SD. In the folder
    // listing it is followed by "size" and in a slot by "mounted", so this text matches a slot
    // only.
    EXPECT_EQ(http(web_port, "GET", "/api/status", host).body.find("new game.col\",\"mounted"), std::string::npos);
    ASSERT_EQ(post("/api/delete", "name=new%20game.col").status, 200);
    EXPECT_FALSE(fs::exists(root / "SD" / "new game.col"));
    EXPECT_EQ(post("/api/delete", "name=new%20game.col").status, 404);
}

TEST_F(WebTest, RefusedRequestsChangeNothing) {
    std::string before = snapshot();
    std::string port = std::to_string(web_port);
    std::string with_token = "X-Korvane-Token: " + token + "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    struct probe {
        const char* what;
        http_reply got;
        int status;
    };
    // The requests are sent while this array is being filled, in the order written, and the
    // replies are compared afterwards, so the single snapshot after the loop covers them all. The
    // encoded line breaks matter because names are stored in kvconfig.ini:
    // %0D%0Adevice1%3D0,1,x.rom would decode to a settings line of its own. The length in the last
    // entry is 16 × 1024 × 1024 + 1, one byte over 16 MiB.
    probe probes[] = {
        {"foreign host", http(web_port, "POST", "/api/delete", "evil.example:" + port, with_token, "name=keep.rom"),
         421},
        {"foreign host reading", http(web_port, "GET", "/api/status", "evil.example:" + port), 421},
        {"wrong port in host", http(web_port, "GET", "/", "127.0.0.1:1"), 421},
        {"no token", http(web_port, "POST", "/api/delete", host, "", "name=keep.rom"), 403},
        {"wrong token", http(web_port, "POST", "/api/delete", host, "X-Korvane-Token: 00\r\n", "name=keep.rom"), 403},
        {"cross-site origin", post("/api/delete", "name=keep.rom", "Origin: http://evil.example\r\n"), 403},
        {"cross-site fetch", post("/api/delete", "name=keep.rom", "Sec-Fetch-Site: cross-site\r\n"), 403},
        {"parent path", post("/api/delete", "name=..%2Fsecret.txt"), 403},
        {"parent upload", post("/api/upload?name=..%2Fevil.rom", "x"), 403},
        {"absolute path", post("/api/delete", "name=%2Fetc%2Fpasswd"), 403},
        {"hidden name", post("/api/upload?name=.kvtmp", "x"), 403},
        {"line break in an upload name", post("/api/upload?name=a%0D%0Adevice1%3D0,1,x.rom", "x"), 403},
        {"escape in an upload name", post("/api/upload?name=a%1B%5B2J.rom", "x"), 403},
        {"line break in a mount name", post("/api/mount", "slot=1&name=keep.rom%0Aboot_mode%3D1"), 403},
        {"upload over a link", post("/api/upload?name=link.rom", "x"), 403},
        {"delete a link", post("/api/delete", "name=link.rom"), 403},
        {"mount a link out", post("/api/mount", "slot=0&name=link.rom"), 404},
        {"bad slot", post("/api/mount", "slot=8&name=keep.rom"), 400},
        {"bad boot mode", post("/api/bootmode", "mode=2"), 400},
        // Announced, not sent: the server answers from the length alone (a client still sending could miss the reply).
        {"too large", post("/api/upload?name=big.rom", "", "Content-Length: 16777217\r\n"), 413},
    };
    for (const probe& p : probes)
        EXPECT_EQ(p.got.status, p.status) << p.what << ": " << p.got.body;
    EXPECT_EQ(snapshot(), before);
    // Reads the target itself and not through link.rom, so it holds whatever happened to the link.
    EXPECT_EQ(read_text(root / "secret.txt"), "outside SD");
}

TEST_F(WebTest, HostSlotsTakeFoldersAndServersButNeverAPassword) {
    // This folder sits beside SD under the runtime root, so a host slot name is resolved from the
    // root.
    fs::create_directories(root / "games");
    ASSERT_EQ(post("/api/host", "slot=1&name=games&mount=1").status, 200);
    ASSERT_EQ(post("/api/host", "slot=2&name=ftp%3A%2F%2Fann%40127.0.0.1%3A2121%2Fg&mount=1").status, 200);
    std::string status = http(web_port, "GET", "/api/status", host).body;
    EXPECT_NE(status.find("{\"slot\":1,\"name\":\"games\",\"mounted\":true}"), std::string::npos) << status;
    EXPECT_NE(status.find("\"name\":\"ftp://ann@127.0.0.1:2121/g\",\"mounted\":true"), std::string::npos) << status;
    EXPECT_NE(read_text(root / "kvconfig.ini").find("ftp://ann@127.0.0.1:2121/g"), std::string::npos);

    std::string before = snapshot();
    // In order: the fixed slot 0, an address with a password (ann:secret), a path leaving the
    // root, a folder that does not exist, and an address with an empty user name before the @.
    const char* refused[] = {"slot=0&name=x",  // SD stays
                             "slot=3&name=ftp%3A%2F%2Fann%3Asecret%40h%2Fg",
                             "slot=3&name=..%2Fup", "slot=3&name=missing&mount=1",
                             "slot=3&name=sftp%3A%2F%2F%40h%2Fg"};
    for (const char* form : refused) {
        EXPECT_EQ(post("/api/host", form).status, 400) << form;
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(read_text(root / "kvconfig.ini").find("secret"), std::string::npos);
}

TEST_F(WebTest, StartFailsNamingATakenWebPort) {
    // SetUp has already started a runtime, which must be stopped before a start with a new address
    // can be tried.
    korvane_desktop_stop_runtime();
    web_port = free_port();  // a fresh port: the last one may still have the page's connections in TIME_WAIT
    setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(web_port)).c_str(), 1);
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(web_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(blocker, 1);
    // Kept in a variable because both starts below must use the same number: the second is what
    // proves that the first released it.
    int boip_port = free_port();
    EXPECT_EQ(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, boip_port), 0);
    EXPECT_NE(std::string(korvane_desktop_last_error_message()).find(std::to_string(web_port)), std::string::npos);
    close(blocker);
    // The failed start left the bus-over-IP port free.
    EXPECT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, boip_port), 0);
}

// Sub-folders of SD, the lobby list and application keys as the page uses them, and their refusals.
TEST_F(WebTest, FoldersLobbyAndKeysWithTheirRefusals) {
    fs::create_directories(root / "SD" / "games" / "deep");
    std::ofstream(root / "SD" / "games" / "pong.rom") << "pong";
    http_reply folder = http(web_port, "GET", "/api/folder?dir=games", host);
    ASSERT_EQ(folder.status, 200);
    // The whole body is compared, so the order of the entries, the size 0 of a folder and the
    // absence of further fields are all fixed by this check.
    EXPECT_EQ(folder.body,
              "{\"dir\":\"games\",\"entries\":[{\"name\":\"deep\",\"size\":0,\"dir\":true},"
              "{\"name\":\"pong.rom\",\"size\":4,\"dir\":false}]}");
    ASSERT_EQ(http(web_port, "POST", "/api/upload?dir=games%2Fdeep&name=x.rom", host,
                   "X-Korvane-Token: " + token + "\r\nContent-Type: application/octet-stream\r\n", "xx")
                  .status,
              200);
    EXPECT_EQ(read_text(root / "SD" / "games" / "deep" / "x.rom"), "xx");
    ASSERT_EQ(post("/api/mount", "slot=1&dir=games&name=pong.rom").status, 200);
    EXPECT_NE(http(web_port, "GET", "/api/status", host).body.find("\"file\":\"games/pong.rom\""), std::string::npos);

    ASSERT_EQ(post("/api/lobby", "index=7&name=Pong%20Net&image=games%2Fpong.rom&server=127.0.0.1%3A6502").status, 200);
    // The key holds three texts, each ended by a zero byte: 8 + 1, 14 + 1 and 14 + 1 make 39. The
    // length is passed explicitly because a string built from the literal alone would stop at the
    // first zero.
    EXPECT_EQ(read_text(root / "data" / "appkeys" / "4B5A-01-07.key"), std::string("Pong Net\0games/pong.rom\0"
                                                                                   "127.0.0.1:6502\0",
                                                                                   39));
    std::string status = http(web_port, "GET", "/api/status", host).body;
    // The closing bracket in the expected text shows that this is the last entry of the list, as
    // index 7 is the highest accepted.
    EXPECT_NE(status.find("{\"name\":\"Pong Net\",\"image\":\"games/pong.rom\",\"server\":\"127.0.0.1:6502\"}]"),
              std::string::npos)
        << status;
    // 19290 is 0x4B5A, the first part of the key's file name; application 1 and key 7 are the
    // other two.
    EXPECT_NE(status.find("{\"creator\":19290,\"application\":1,\"key\":7,\"size\":39,"), std::string::npos);

    std::string before = snapshot();
    struct probe {
        const char* what;
        http_reply got;
        int status;
    };
    // The same kind of bad path gets different answers: the folder, upload and delete requests
    // give 403 for leaving SD, while the lobby gives 400 for any image it will not take.
    probe probes[] = {
        {"folder above SD", http(web_port, "GET", "/api/folder?dir=..", host), 403},
        {"folder through a link", http(web_port, "GET", "/api/folder?dir=link.rom", host), 404},
        {"missing folder", http(web_port, "GET", "/api/folder?dir=nothere", host), 404},
        {"upload into a parent", post("/api/upload?dir=..&name=evil.rom", "x"), 403},
        {"delete from a parent", post("/api/delete", "dir=games%2F..%2F..&name=secret.txt"), 403},
        {"lobby place 9", post("/api/lobby", "index=8&name=A&image=keep.rom"), 400},
        {"lobby without a cartridge", post("/api/lobby", "index=0&name=A&image=none.rom"), 400},
        {"lobby with a disk", post("/api/lobby", "index=0&name=A&image=keep.dsk"), 400},
        {"lobby image leaving SD", post("/api/lobby", "index=0&name=A&image=..%2Fsecret.rom"), 400},
        {"lobby name with a line end", post("/api/lobby", "index=0&name=A%0AB&image=keep.rom"), 400},
        {"lobby server with a space", post("/api/lobby", "index=0&name=A&image=keep.rom&server=a%20b"), 400},
        {"lobby without the token", http(web_port, "POST", "/api/lobby", host, "", "index=0&name=A&image=keep.rom"),
         403},
    };
    for (const probe& p : probes)
        EXPECT_EQ(p.got.status, p.status) << p.what << ": " << p.got.body;
    EXPECT_EQ(snapshot(), before);
    // The refused lobby forms with index=0 would have written this key, which lies outside SD and
    // so is not among the files that snapshot() reads.
    EXPECT_FALSE(fs::exists(root / "data" / "appkeys" / "4B5A-01-00.key"));

    ASSERT_EQ(post("/api/lobby", "index=7&name=").status, 200);  // an empty name removes the game
    EXPECT_FALSE(fs::exists(root / "data" / "appkeys" / "4B5A-01-07.key"));
}

}  // namespace
