// libcurl transfers for the server network units (see rt_url_transfer.h): handle set-up with the runtime's peer
// checks and time-outs, the stop-aware perform loop, the mapping of libcurl's and the servers' outcomes to unit result
// codes, and the "ls -l" listings FTP and SFTP servers send.
#include "rt_url_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "rt_url.h"
#include "rt_wire.h"

namespace {

// These four repeat the unit's local STATUS codes; the network-only codes (138, 146, 167 and 200
// upwards) come from rt_url.h. Functions here return one or the other, with 1 as the only success.
constexpr uint8_t result_done = 1;
constexpr uint8_t result_refused = 144;
constexpr uint8_t result_bad_url = 165;
constexpr uint8_t result_not_found = 170;
constexpr long default_connect_seconds = 10;
constexpr long default_stall_seconds = 20;
constexpr long max_redirects = 5;
// Appended to "." plus the target's name: writing "GAME.DAT" uploads ".GAME.DAT.kvpart" first. The
// dot matters because rt_listable_name and rt_server_host_list both skip names that begin with
// one.
constexpr const char* upload_suffix = ".kvpart";  // a leading '.' keeps the temporary file out of listings

// Reads a positive whole number. An unset or empty variable, trailing text ("10s"), zero or a
// negative value gives the fallback, so a typing error can't turn a time-out off.
long seconds_from_environment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 ? value : fallback;
}

// Unset and empty both come back as "", so callers test one case only.
std::string text_from_environment(const char* name) {
    const char* text = std::getenv(name);
    return text ? text : "";
}

// curl_global_init has to run before the first handle is made, and connections run on threads of
// their own, so call_once lets one thread do it while others arriving at the same moment wait.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees the handle on every return path. unique_ptr skips the deleter for a null pointer, so a
// failed curl_easy_init needs no special case.
struct easy_deleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using easy_handle = std::unique_ptr<CURL, easy_deleter>;

// libcurl keeps only the pointer to a list given to curl_easy_setopt and never frees it. The
// holder must therefore stay in scope until finish has returned.
struct slist_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using slist_handle = std::unique_ptr<curl_slist, slist_deleter>;

// The body a transfer receives, bounded so a server cannot fill the memory.
struct sink {
    // Null means "count the bytes as taken but keep none"; the upload and delete requests use that
    // for the server's reply.
    std::string* body = nullptr;
    // Set by collect when it gives up, so finish can tell an oversized file from other write
    // errors.
    bool too_large = false;
};

// libcurl's write callback, called once per chunk. Returning fewer bytes than were offered makes
// libcurl end the transfer with an error.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* into = static_cast<sink*>(user);
    size_t bytes = size * count;
    if (into->body == nullptr) return bytes;  // a body nobody wants (an HTTP error page)
    // Checked before appending, so the body never grows past the limit: exactly 16777216 bytes
    // still pass, one more stops the transfer.
    if (into->body->size() + bytes > RT_REMOTE_MAX_BYTES) {
        into->too_large = true;
        return 0;
    }
    into->body->append(data, bytes);
    return bytes;
}

// The bytes an upload sends and how far it has got. It borrows the caller's string, which must
// stay unchanged until the transfer ends.
struct source {
    const std::string* body = nullptr;
    size_t position = 0;
};

// libcurl's read callback: copies the next piece and moves the position on. With 10 bytes left and
// room for 4 it returns 4, 4, 2 and then 0, and that 0 tells libcurl the body is complete.
size_t supply(char* buffer, size_t size, size_t count, void* user) {
    auto* from = static_cast<source*>(user);
    size_t bytes = std::min(size * count, from->body->size() - from->position);
    std::memcpy(buffer, from->body->data() + from->position, bytes);
    from->position += bytes;
    return bytes;
}

// A handle with what every transfer shares: allowed protocols, peer checks, time-outs, credentials.
easy_handle new_handle(const rt_transfer_context& context, const std::string& url, char* error_text) {
    global_init();
    easy_handle easy(curl_easy_init());
    // An empty handle is passed on; each caller tests it and answers 144 without starting a
    // transfer.
    if (!easy) return easy;
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp,sftp");
    // Narrower than the list above: a redirect may move between HTTP and HTTPS but can't lead to
    // an FTP or SFTP server.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, max_redirects);
    // Keeps libcurl from using signals for its time-outs, which would disturb the other threads of
    // the process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // libcurl writes into this buffer during the transfer, so it must live as long as the handle.
    // The callers declare error_text before the handle, which makes it the last of the two to be
    // destroyed.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, seconds_from_environment("KORVANE_NET_CONNECT_SECONDS",
                                                                         default_connect_seconds));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name, beyond the chain check that VERIFYPEER
    // turns on.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca_file = text_from_environment("KORVANE_CA_FILE");
    if (!ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.c_str());
    std::string known_hosts = text_from_environment("KORVANE_SSH_KNOWN_HOSTS");
    if (known_hosts.empty()) known_hosts = text_from_environment("HOME") + "/.ssh/known_hosts";
    // Without a known_hosts file libcurl would accept any host key; with one it refuses keys it does not hold.
    curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS, known_hosts.c_str());
    std::string key = text_from_environment("KORVANE_SSH_KEY");
    if (!key.empty()) curl_easy_setopt(e, CURLOPT_SSH_PRIVATE_KEYFILE, key.c_str());
    curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD);
    // Login and password are optional pointers: null or empty leaves the option unset, so that a
    // name in the URL or an entry in the netrc file can supply them. context_for in
    // rt_url_hosts.cpp passes null for both.
    if (context.login && !context.login->empty()) curl_easy_setopt(e, CURLOPT_USERNAME, context.login->c_str());
    if (context.password && !context.password->empty()) {
        curl_easy_setopt(e, CURLOPT_PASSWORD, context.password->c_str());
    }
    // Limits the whole request, however steadily bytes arrive; the stall check in perform is
    // separate. Zero or less sets no such limit.
    if (context.deadline_ms > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, context.deadline_ms);
    if (!context.netrc.empty()) {
        // OPTIONAL lets the file fill in what the URL and the options above leave open, and a host
        // it does not mention is no error.
        curl_easy_setopt(e, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
        curl_easy_setopt(e, CURLOPT_NETRC_FILE, context.netrc.c_str());
    }
    return easy;
}

// Runs the transfer, checking the stop flag between slices. A server that moves no byte for the stall time has
// failed (libcurl's own low-speed check averages over seconds and would let a dead server linger); a slow one that
// keeps going has not. → libcurl's result, CURLE_OPERATION_TIMEDOUT on a stall, CURLE_ABORTED_BY_CALLBACK on stop.
CURLcode perform(CURL* easy, const std::atomic<bool>* stopping) {
    const auto stall = std::chrono::seconds(seconds_from_environment("KORVANE_NET_STALL_SECONDS",
                                                                     default_stall_seconds));
    // The clock starts before the connection does, so the stall time also covers connecting and
    // logging in. With a connect limit of 60 s and a stall time of 20 s, a server that never
    // answers fails after about 20 s.
    auto last_progress = std::chrono::steady_clock::now();
    curl_off_t last_moved = 0;
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, easy);
    // The value that stands when the loop is left through the stop flag; each other exit sets its
    // own result first.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Tested before the stop flag, so a transfer that finished in this round reports its real
        // outcome even when a stop arrives at the same time.
        if (running == 0) {
            int left = 0;
            CURLMsg* message = curl_multi_info_read(multi, &left);
            result = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
            break;
        }
        if (stopping && stopping->load()) break;
        curl_off_t received = 0, sent = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        auto now = std::chrono::steady_clock::now();
        // Both directions are added up, so one check serves downloads and uploads; a change in the
        // sum restarts the stall clock.
        if (received + sent != last_moved) {
            last_moved = received + sent;
            last_progress = now;
        } else if (now - last_progress > stall) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Returns early when a socket is ready, otherwise after one slice. The slice bounds how
        // long a stop or a stall can go unnoticed while the line is quiet.
        curl_multi_poll(multi, nullptr, 0, RT_POLL_SLICE_MS, nullptr);
    }
    // The easy handle is detached before the multi handle goes. It still belongs to the caller,
    // and finish reads the HTTP status from it afterwards.
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

// Matches "https" too. The comparison is case-sensitive, so it relies on a lower-case scheme, such
// as server_url in rt_url_hosts.cpp puts in front.
bool is_http(const std::string& url) {
    return url.compare(0, 4, "http") == 0;
}

// Turns the final status, after any redirects, into a unit code. Statuses without a case of their
// own fall to the last line: 503 gives 215, 409 gives 144, and so does a 3xx that was not
// followed.
uint8_t result_of_http_status(long status) {
    if (status >= 200 && status < 300) return result_done;
    switch (status) {
        case 401: return RT_NET_LOGIN_FAILED;
        case 403: return RT_NET_ACCESS_DENIED;
        case 404:
        case 410: return result_not_found;
        case 405:
        case 501: return RT_NET_NOT_SUPPORTED;
        default: return status >= 500 ? RT_NET_SERVER_ERROR : result_refused;
    }
}

// Covers failures of the transfer itself. CURLE_OK means only that the exchange was completed: for
// HTTP, finish replaces that result with one taken from the status.
uint8_t result_of_curl(CURLcode code) {
    switch (code) {
        case CURLE_OK: return result_done;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return result_bad_url;
        case CURLE_COULDNT_RESOLVE_HOST: return RT_NET_HOST_UNKNOWN;
        case CURLE_COULDNT_CONNECT: return RT_NET_CONNECTION_REFUSED;
        case CURLE_OPERATION_TIMEDOUT: return RT_NET_TIMED_OUT;
        case CURLE_LOGIN_DENIED: return RT_NET_LOGIN_FAILED;
        case CURLE_REMOTE_ACCESS_DENIED: return RT_NET_ACCESS_DENIED;
        case CURLE_REMOTE_FILE_NOT_FOUND: return result_not_found;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        // Only a first answer for CURLE_SSH, as finish decides between 213 and 204 from the error
        // text.
        case CURLE_SSH: return RT_NET_PEER_NOT_VERIFIED;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_CANT_GET_HOST: return RT_NET_CONNECTION_LOST;
        default: return result_refused;
    }
}

// Runs a prepared handle and turns its outcome into a result code, logging why it failed.
uint8_t finish(CURL* easy, const rt_transfer_context& context, const std::string& url, const char* what,
               const char* error_text, const sink* received = nullptr) {
    CURLcode code = perform(easy, context.stopping);
    uint8_t result = result_of_curl(code);
    // The buffer usually holds the more exact message; libcurl may leave it empty, and then the
    // general text for the code is used.
    std::string why = *error_text ? error_text : curl_easy_strerror(code);
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        result = result_refused;
        why = "the runtime is stopping";
    } else if (received && received->too_large) {
        result = result_refused;
        why = "larger than " + std::to_string(RT_REMOTE_MAX_BYTES) + " bytes";
    } else if (code == CURLE_OK && is_http(url)) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        result = result_of_http_status(status);
        why = "HTTP status " + std::to_string(status);
    }
    if (code == CURLE_SSH) {
        // libssh2 reports a refused host key as a generic SSH failure; the text says which.
        result = why.find("known") != std::string::npos || why.find("host key") != std::string::npos ||
                         why.find("fingerprint") != std::string::npos
                     ? RT_NET_PEER_NOT_VERIFIED
                     : RT_NET_CONNECTION_LOST;
    }
    if (result != result_done) {
        rt_log("runtime: %s %s failed (%u): %s\n", what, rt_url_for_log(url).c_str(), result, why.c_str());
    }
    return result;
}

// libcurl splits the paths of an SFTP command at spaces, so a name such as "My File" has to travel
// in quotes. FTP commands take the rest of the line and are sent without them.
std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

}  // namespace

std::string rt_url_for_log(const std::string& url) {
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    size_t authority = scheme_end + 3;
    size_t path = url.find('/', authority);
    size_t at = url.rfind('@', path == std::string::npos ? url.size() : path);
    if (at == std::string::npos || at < authority) return url;
    return url.substr(0, authority) + url.substr(at + 1);
}

// Gathers the body in a local string and moves it out only on success, so on a failure the
// caller's string keeps what it held and never receives part of a file or an error page.
uint8_t rt_transfer_get(const rt_transfer_context& context, const std::string& url, std::string* body) {
    char error_text[CURL_ERROR_SIZE] = {};
    easy_handle easy = new_handle(context, url, error_text);
    if (!easy) return result_refused;
    std::string received;
    sink into{&received};
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &into);
    // Refuses at once when the server announces a larger size. Not every server states one, so
    // collect keeps its own count as well.
    curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(RT_REMOTE_MAX_BYTES));
    uint8_t result = finish(easy.get(), context, url, "reading", error_text, &into);
    if (result == result_done) *body = std::move(received);
    return result;
}

uint8_t rt_transfer_put(const rt_transfer_context& context, rt_scheme scheme, const std::string& folder_url,
                        const std::string& name, const std::string& body) {
    char error_text[CURL_ERROR_SIZE] = {};
    // HTTP writes straight to the target's name with a PUT; only FTP and SFTP take the way through
    // a temporary name and a rename.
    bool direct = scheme == rt_scheme::http;
    std::string temporary = "." + name + upload_suffix;
    std::string url = folder_url + (direct ? name : temporary);
    easy_handle easy = new_handle(context, url, error_text);
    if (!easy) return result_refused;
    CURL* e = easy.get();
    source from{&body};
    sink discard;
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, supply);
    curl_easy_setopt(e, CURLOPT_READDATA, &from);
    // The exact length is announced up front, which lets HTTP send a Content-Length.
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &discard);
    // The whole body is at hand: waiting up to a second for "100 Continue" would only slow every upload down.
    slist_handle headers(curl_slist_append(nullptr, "Expect:"));
    // "Expect:" with nothing after the colon removes that header from the request.
    if (direct) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    slist_handle after;
    // RNFR names the old file and RNTO the new one; FTP needs them as a pair in this order.
    if (scheme == rt_scheme::ftp) {
        // The upload left the session in the target's folder, so the names are plain.
        curl_slist* list = curl_slist_append(nullptr, ("RNFR " + temporary).c_str());
        after.reset(curl_slist_append(list, ("RNTO " + name).c_str()));
    } else if (scheme == rt_scheme::sftp) {
        char* decoded = curl_easy_unescape(e, folder_url.c_str() + folder_url.find('/', folder_url.find("://") + 3),
                                           0, nullptr);
        std::string folder = decoded ? decoded : "/";
        // Strings from curl_easy_unescape belong to the caller and must go back through curl_free.
        // It accepts null, so the failed case needs no test.
        curl_free(decoded);
        // OpenSSH's rename never replaces a file: remove the old one first ('*': its absence is no failure).
        curl_slist* list = curl_slist_append(nullptr, ("*rm " + quoted(folder + name)).c_str());
        after.reset(curl_slist_append(list,
                                      ("rename " + quoted(folder + temporary) + " " + quoted(folder + name)).c_str()));
    }
    // libcurl runs these commands after the upload, and only if it succeeded, so a transfer that
    // broke off leaves the target alone. The list stays empty for HTTP.
    if (after) curl_easy_setopt(e, CURLOPT_POSTQUOTE, after.get());
    uint8_t result = finish(e, context, url, "writing", error_text);
    // After a failed login or an unverified peer a second connection would meet the same refusal,
    // and during a stop no new request may begin. HTTP has no temporary file to remove.
    if (result != result_done && !direct && result != RT_NET_LOGIN_FAILED && result != RT_NET_PEER_NOT_VERIFIED &&
        !(context.stopping && context.stopping->load())) {
        // Clear away the part that arrived, when the server still answers.
        std::string root = folder_url.substr(0, folder_url.find('/', folder_url.find("://") + 3) + 1);
        char* decoded = curl_easy_unescape(e, folder_url.c_str() + root.size(), 0, nullptr);
        std::string folder = decoded ? decoded : "";
        curl_free(decoded);
        rt_transfer_context quick = context;
        // The clean-up is a request of its own and gets the short limit in place of the upload's.
        // Its result is dropped, so the caller learns why the upload failed and not how the
        // clean-up went.
        quick.deadline_ms = RT_TRANSFER_QUICK_MS;
        if (scheme == rt_scheme::ftp) {
            rt_transfer_command(quick, root, "DELE", folder + temporary);
        } else {
            // The '/' is put back because it went with the root; SFTP paths are given from the
            // top, FTP paths from the login folder.
            rt_transfer_command(quick, root, "rm", "/" + folder + temporary);
        }
    }
    return result;
}

// Asks without fetching a body. For HTTP this is a HEAD request, so its status decides; a server
// that answers 405 yields 146.
uint8_t rt_transfer_check_folder(const rt_transfer_context& context, const std::string& folder_url) {
    char error_text[CURL_ERROR_SIZE] = {};
    easy_handle easy = new_handle(context, folder_url, error_text);
    if (!easy) return result_refused;
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    return finish(easy.get(), context, folder_url, "opening", error_text);
}

uint8_t rt_transfer_command(const rt_transfer_context& context, const std::string& root_url, const std::string& verb,
                            const std::string& path) {
    char error_text[CURL_ERROR_SIZE] = {};
    easy_handle easy = new_handle(context, root_url, error_text);
    if (!easy) return result_refused;
    bool sftp = root_url.compare(0, 5, "sftp:") == 0;
    slist_handle commands(curl_slist_append(nullptr, (verb + " " + (sftp ? quoted(path) : path)).c_str()));
    // QUOTE commands run before the transfer, and NOBODY leaves nothing to fetch after them, so
    // the command's outcome becomes the result.
    curl_easy_setopt(easy.get(), CURLOPT_QUOTE, commands.get());
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    // The joined URL serves only the log line and the HTTP test in finish; the request itself went
    // to root_url.
    uint8_t result = finish(easy.get(), context, root_url + path, verb.c_str(), error_text);
    // Results that concern the connection pass through: 138 and the codes from 200 up. The others
    // become 144, so a path-related 167 or 170 reaches the caller as a plain refusal.
    return result == result_done || result == RT_NET_LOGIN_FAILED || result == RT_NET_PEER_NOT_VERIFIED ||
                   result == RT_NET_TIMED_OUT || result >= RT_NET_CONNECTION_REFUSED
               ? result
               : result_refused;  // the server refused the command (exists, not empty, missing)
}

uint8_t rt_transfer_http_delete(const rt_transfer_context& context, const std::string& url) {
    char error_text[CURL_ERROR_SIZE] = {};
    easy_handle easy = new_handle(context, url, error_text);
    if (!easy) return result_refused;
    sink discard;
    // Replaces the method name of what would otherwise be a GET; the reply's body goes to the
    // discarding sink.
    curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &discard);
    return finish(easy.get(), context, url, "deleting", error_text);
}

// Gets the raw "ls -l" text and formats it. The caller's text is set only on success, and an empty
// folder then gives an empty string.
uint8_t rt_transfer_listing(const rt_transfer_context& context, const std::string& folder_url, std::string* text) {
    std::string lines;
    uint8_t result = rt_transfer_get(context, folder_url, &lines);
    if (result == result_done) *text = rt_listing_from_long_lines(lines, static_cast<int64_t>(std::time(nullptr)));
    return result;
}

// Reads "ls -l" lines and skips those that don't fit, so one odd line doesn't lose the rest. `now`
// is a parameter because dates without a year depend on it.
std::vector<rt_listed_entry> rt_parse_long_lines(const std::string& lines, int64_t now) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<rt_listed_entry> entries;
    time_t now_stamp = static_cast<time_t>(now);
    struct tm today {};
    // The _r form fills a local struct; plain localtime shares one buffer between threads, and
    // listings run on connection threads.
    localtime_r(&now_stamp, &today);
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // permissions links owner group size month day (hh:mm | year) name
        std::istringstream fields(line);
        std::string permissions, links, owner, group, size, month, day, time_or_year;
        // Needs all eight leading fields, which drops lines such as "total 12".
        if (!(fields >> permissions >> links >> owner >> group >> size >> month >> day >> time_or_year)) continue;
        std::string name;
        // Takes the rest of the line instead of one more word, so names with spaces stay whole.
        // Just the one separating space is removed below, and further leading spaces count as part
        // of the name.
        std::getline(fields, name);
        if (name.size() < 2 || name[0] != ' ') continue;
        name.erase(0, 1);
        char kind = permissions.empty() ? '?' : permissions[0];
        // "current -> releases/9" becomes "current". Without an arrow, find gives npos and the
        // whole name is kept. A link is then listed as a file, since only 'd' marks a folder.
        if (kind == 'l') name = name.substr(0, name.find(" -> "));
        if ((kind != 'd' && kind != '-' && kind != 'l') || name == "." || name == "..") continue;
        struct tm when {};
        // Lets mktime work out whether summer time applied on that date; a fixed 0 would shift
        // summer dates by an hour.
        when.tm_isdst = -1;
        when.tm_mday = std::atoi(day.c_str());
        when.tm_mon = static_cast<int>(std::find_if(std::begin(months), std::end(months),
                                                     [&](const char* m) { return month == m; }) -
                                       std::begin(months));
        // An unknown month leaves find_if at the end of the table, which is 12; a day that is no
        // number reads as 0. Both lines are skipped.
        if (when.tm_mon > 11 || when.tm_mday < 1) continue;
        if (time_or_year.find(':') != std::string::npos) {
            // Recent files show a time and no year: the year that puts the date at or before today.
            std::sscanf(time_or_year.c_str(), "%d:%d", &when.tm_hour, &when.tm_min);
            when.tm_year = today.tm_year;
            // One day of slack allows for a server whose clock or time zone is ahead. On 10 March
            // 2024, "Mar 11 00:05" stays in 2024, while "Mar 12" and "Dec 31" go to 2023.
            if (when.tm_mon > today.tm_mon || (when.tm_mon == today.tm_mon && when.tm_mday > today.tm_mday + 1)) {
                --when.tm_year;
            }
        } else {
            // tm_year counts from 1900, so "2023" is stored as 123.
            when.tm_year = std::atoi(time_or_year.c_str()) - 1900;
        }
        entries.push_back({name, kind == 'd', std::strtoull(size.c_str(), nullptr, 10),
                           static_cast<int64_t>(mktime(&when))});
    }
    return entries;
}

// Takes the names a folder page links to. Such links carry no reliable size or date, so both are
// 0. Only href with double quotes and in lower case is recognised.
std::vector<rt_listed_entry> rt_parse_index_page(const std::string& page) {
    std::vector<rt_listed_entry> entries;
    for (size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at)) {
        // Steps over the six characters of href=" to the link itself. This also moves the next
        // search forward, so each `continue` below still makes progress.
        at += 6;
        size_t end = page.find('"', at);
        if (end == std::string::npos) break;
        std::string link = page.substr(at, end - at);
        // The closing '/' is the only sign of a folder. It is taken off before the test below,
        // which would otherwise reject "games/" for its slash.
        bool folder = !link.empty() && link.back() == '/';
        if (folder) link.pop_back();
        // Only names in this folder: no other folder, query, scheme or entity.
        if (link.empty() || link.find_first_of("/?#:&") != std::string::npos) continue;
        char* decoded = curl_easy_unescape(nullptr, link.c_str(), static_cast<int>(link.size()), nullptr);
        if (decoded == nullptr) continue;
        std::string name = decoded;
        curl_free(decoded);
        // Tested again after decoding, because "%2F" turns into a '/' only then. This is also
        // where the usual "../" link to the parent folder drops out.
        if (name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        entries.push_back({name, folder, 0, 0});
    }
    return entries;
}

// Builds the listing text with folders ahead of files. Names a listing line can't carry, such as
// those with spaces, are left out.
std::string rt_listing_from_long_lines(const std::string& lines, int64_t now) {
    std::vector<rt_listed_entry> folders, files;
    for (rt_listed_entry& entry : rt_parse_long_lines(lines, now)) {
        if (rt_listable_name(entry.name)) (entry.folder ? folders : files).push_back(entry);
    }
    // Compares bytes, so "Zoo" comes before "apple"; the natural order of rt_server_host_list is
    // not used here.
    auto by_name = [](const rt_listed_entry& a, const rt_listed_entry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    std::string text;
    for (const rt_listed_entry& folder : folders)
        text += rt_listing_line(folder.name, true, 0, folder.modified);
    for (const rt_listed_entry& file : files)
        text += rt_listing_line(file.name, false, file.size, file.modified);
    return text;
}
