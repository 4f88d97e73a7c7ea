// Real servers for the network-unit tests (Debian's /usr/bin/python3, which has python3-pyftpdlib), started on free loopback ports and ended with the test: the project's
// HTTP(S) server and pyftpdlib's FTP server (tests/servers/*.py, which print their port), and OpenSSH's sshd with host
// and client keys made for the run. A test skips only when a server program is missing from the machine.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/runtime_client.h"

namespace test_servers {

inline const std::string scripts = KZ_SOURCE_DIR "/tests/servers/";

// A child process this test started, ended (SIGTERM, then SIGKILL) when it goes.
class process {
public:
    process() = default;
    process(const process&) = delete;
    process& operator=(const process&) = delete;
    ~process() { stop(); }

    // Starts `argv` with its output in a pipe and reads the port from its first line. → false when it gave none.
    bool start_printing_port(const std::vector<std::string>& argv, const std::string& log_file) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = spawn(argv, out[1], log_file);
        close(out[1]);
        std::string line;
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        port = std::atoi(line.c_str());
        return port > 0;
    }
    // Starts `argv` (which listens on `at_port`) and waits until the port takes connections. → false when it never did.
    bool start_listening(const std::vector<std::string>& argv, int at_port, const std::string& log_file) {
        pid_ = spawn(argv, -1, log_file);
        port = at_port;
        for (int tries = 0; tries < 200 && pid_ > 0; ++tries) {
            if (accepts(at_port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int tries = 0; tries < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    int port = 0;

private:
    static bool accepts(int port) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }
    // Everything is prepared before the fork: the runtime's threads may be running, so the child only makes
    // async-signal-safe calls.
    static pid_t spawn(const std::vector<std::string>& argv, int stdout_fd, const std::string& log_file) {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_t pid = fork();
        if (pid != 0) {
            close(log);
            return pid;
        }
        dup2(stdout_fd >= 0 ? stdout_fd : log, 1);
        dup2(log, 2);
        execv(args[0], args.data());
        _exit(127);
    }

    pid_t pid_ = -1;
};

inline bool installed(const char* path) {
    return access(path, X_OK) == 0;
}

inline bool has_pyftpdlib() {
    return std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") == 0;
}

inline int run(const std::string& command) {
    return std::system(command.c_str());
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// OpenSSH's sshd serving SFTP for the user running the test, who logs in with a key made for this run; the host
// key is made for the run too, and `known_hosts` holds it for 127.0.0.1 and the port.
struct ssh_server {
    process server;
    std::string user, client_key, known_hosts;

    // → "" when it runs, else why not.
    std::string start(const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        std::string d = dir.string();
        if (run("ssh-keygen -q -t ed25519 -N '' -f " + d + "/host_key && ssh-keygen -q -t ed25519 -N '' -f " + d +
                "/client_key && cp " + d + "/client_key.pub " + d + "/authorized_keys") != 0) {
            return "ssh-keygen failed";
        }
        if (geteuid() == 0) mkdir("/run/sshd", 0755);  // sshd's privilege separation folder
        const passwd* me = getpwuid(geteuid());
        user = me ? me->pw_name : "root";
        client_key = d + "/client_key";
        int port = runtime_test::free_port();
        std::ofstream(d + "/sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << d
                                          << "/host_key\nAuthorizedKeysFile " << d
                                          << "/authorized_keys\nPidFile none\nStrictModes no\nUsePAM no\n"
                                             "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                             "PermitRootLogin prohibit-password\nSubsystem sftp internal-sftp\n";
        std::string host_key = file_text(d + "/host_key.pub");
        host_key = host_key.substr(0, host_key.find(' ', host_key.find(' ') + 1));
        known_hosts = d + "/known_hosts";
        std::ofstream(known_hosts) << "[127.0.0.1]:" << port << " " << host_key << "\n";
        if (!server.start_listening({"/usr/sbin/sshd", "-D", "-e", "-f", d + "/sshd_config"}, port, d + "/sshd.log")) {
            return "sshd did not start: " + file_text(d + "/sshd.log");
        }
        return "";
    }
};

// The four servers the network-unit tests use, over folders of a scratch directory: plain HTTP, HTTPS with a
// certificate made for the run and the login ann / secret (both serving http/), FTP with ann / secret (ftp/) and
// SFTP (sftp/, an absolute path on the server). start() leaves `skip` set when a server program is missing.
struct loopback_servers {
    std::filesystem::path dir;
    process http, https, ftp;
    ssh_server ssh;
    std::string skip;

    void start() {
        char name[] = "/tmp/kz_url_servers_XXXXXX";
        dir = mkdtemp(name);
        for (const std::filesystem::path& folder : {http_root(), ftp_root(), sftp_root()})
            std::filesystem::create_directories(folder);
        if (!installed("/usr/bin/python3") || !has_pyftpdlib()) {
            skip = "Debian's python3 with python3-pyftpdlib is not installed";
            return;
        }
        if (!installed("/usr/sbin/sshd") || !installed("/usr/bin/ssh-keygen") || !installed("/usr/bin/openssl")) {
            skip = "openssh-server, openssh-client or openssl is not installed";
            return;
        }
        std::string d = dir.string();
        ASSERT_EQ(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                      d + "/tls.key -out " + d + "/tls.crt 2>/dev/null"),
                  0);
        std::string python = "/usr/bin/python3";
        ASSERT_TRUE(http.start_printing_port({python, scripts + "http_server.py", http_root()}, d + "/http.log"));
        ASSERT_TRUE(https.start_printing_port({python, scripts + "http_server.py", http_root(), "--user", "ann",
                                               "--password", "secret", "--cert", d + "/tls.crt", "--key",
                                               d + "/tls.key"},
                                              d + "/https.log"));
        ASSERT_TRUE(ftp.start_printing_port({python, scripts + "ftp_server.py", ftp_root(), "ann", "secret"},
                                            d + "/ftp.log"));
        ASSERT_EQ(ssh.start(dir / "ssh"), "");
    }
    void stop() {
        http.stop();
        https.stop();
        ftp.stop();
        ssh.server.stop();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // What the runtime needs to trust and log in to these servers.
    void set_environment() const {
        setenv("KORVANE_SSH_KEY", ssh.client_key.c_str(), 1);
        setenv("KORVANE_SSH_KNOWN_HOSTS", ssh.known_hosts.c_str(), 1);
        setenv("KORVANE_CA_FILE", certificate().c_str(), 1);
    }
    static void clear_environment() {
        for (const char* name : {"KORVANE_NET_STALL_SECONDS", "KORVANE_SSH_KEY", "KORVANE_SSH_KNOWN_HOSTS",
                                 "KORVANE_CA_FILE"}) {
            unsetenv(name);
        }
    }

    std::string certificate() const { return (dir / "tls.crt").string(); }
    std::filesystem::path http_root() const { return dir / "http"; }
    std::filesystem::path ftp_root() const { return dir / "ftp"; }
    std::filesystem::path sftp_root() const { return dir / "sftp"; }
    std::string http_url() const { return "HTTP://127.0.0.1:" + std::to_string(http.port) + "/"; }
    std::string https_url() const { return "HTTPS://127.0.0.1:" + std::to_string(https.port) + "/"; }
    std::string ftp_url() const { return "FTP://127.0.0.1:" + std::to_string(ftp.port) + "/"; }
    std::string sftp_url() const {
        return "SFTP://127.0.0.1:" + std::to_string(ssh.server.port) + sftp_root().string() + "/";
    }
};

}  // namespace test_servers
