#include "platform/curl/curl_https.h"

#include <curl/curl.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/curl/gzip_body.h"

namespace brenvale::curl {
namespace {

using Clock = std::chrono::steady_clock;

// A response with one of these statuses and a Location is followed, at most this many times in
// a row; libcurl's own following would also take a 300.
constexpr int max_redirects = 4;
constexpr bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Error https_error(std::string_view what) { return Error::reason("https: " + std::string(what)); }

void initialise_library_once() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

// The library's own name and version, as its default User-Agent would read if it had one.
std::string library_user_agent() { return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version; }

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool equals_no_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && starts_with_no_case(a, b);
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Only gzip (or its alias x-gzip) alone is decoded; "identity" counts for nothing, and any other
// coding, deflate included, leaves the body as it came.
bool is_gzip_coding(std::string_view codings) {
    int gzip = 0;
    bool other = false;
    while (!codings.empty()) {
        const auto comma = codings.find(',');
        const auto coding = trimmed(codings.substr(0, comma));
        codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
        if (coding.empty() || equals_no_case(coding, "identity")) continue;
        if (equals_no_case(coding, "gzip") || equals_no_case(coding, "x-gzip")) {
            ++gzip;
        } else {
            other = true;
        }
    }
    return gzip == 1 && !other;
}

// libcurl's own connect time-out covers the TLS handshake too; the connection counts as made
// once one of the transfer's sockets has a peer.
bool has_peer(curl_socket_t socket) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

int close_socket(curl_socket_t socket) {
#ifdef _WIN32
    return ::closesocket(socket);
#else
    return ::close(socket);
#endif
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request without redirects, driven by our own loop so that its body can be pulled piece
// by piece: libcurl is paused while a piece waits to be read.
class Transfer final : public ResponseBody {
public:
    struct Head {
        int status = 0;
        bool has_location = false;
        std::optional<std::string> resolved_location;  // nothing when the Location is unusable
        bool gzip_coded = false;
    };

    static Result<std::unique_ptr<Transfer>> start(const HttpsSettings& settings, const std::string& url) {
        auto transfer = std::unique_ptr<Transfer>(new Transfer(settings.read_timeout));
        if (auto set = transfer->configure(settings, url); !set) return fail(set.error());
        return transfer;
    }

    ~Transfer() override {
        if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
        // Closing the connection calls back into this transfer's socket list: before it goes.
        multi_.reset();
        easy_.reset();
    }

    // Runs until the final response head (1xx heads skipped) has arrived.
    Result<Head> wait_for_head() {
        if (auto pumped = pump([this] { return head_complete_; }); !pumped) return fail(pumped.error());
        if (!head_complete_) return fail(https_error("the connection closed before a response arrived"));
        Head head{status_, has_location_, std::nullopt, is_gzip_coding(content_encoding_)};
        char* location = nullptr;
        if (curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
            head.resolved_location = location;
        }
        return head;
    }

    Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (held_offset_ == held_.size() && paused_) {
            paused_ = false;
            last_data_ = Clock::now();  // time spent by the reader is not the server's
            if (curl_easy_pause(easy_.get(), CURLPAUSE_CONT) != CURLE_OK) return fail(https_error("cannot resume"));
        }
        if (auto pumped = pump([this] { return held_offset_ < held_.size(); }); !pumped) return fail(pumped.error());
        const std::size_t count = std::min(buffer.size(), held_.size() - held_offset_);
        if (count > 0) std::memcpy(buffer.data(), held_.data() + held_offset_, count);  // an empty body holds no data
        held_offset_ += count;
        return count;
    }

private:
    // The body may outlive the client: libcurl copies what it is given, and the transfer keeps
    // its own read time-out.
    explicit Transfer(std::chrono::milliseconds read_timeout) : read_timeout_(read_timeout) {}

    Result<void> configure(const HttpsSettings& settings, const std::string& url) {
        initialise_library_once();
        easy_.reset(curl_easy_init());
        multi_.reset(curl_multi_init());
        if (!easy_ || !multi_) return fail(https_error("cannot set up the client"));
        CURL* easy = easy_.get();

        // accept-encoding is written by us so that it goes out as the last of the four headers
        // in this form; CURLOPT_ACCEPT_ENCODING stays unset, so libcurl decodes nothing itself
        // (it would take deflate too, and fail on a coding it does not know).
        headers_.reset(curl_slist_append(nullptr, "accept-encoding: gzip"));
        for (const auto& pin : settings.pinned_addresses) {
            curl_slist* list = curl_slist_append(pins_.get(), pin.c_str());  // the same head once there is one
            if (list == nullptr) return fail(https_error("cannot set up the client"));
            (void)pins_.release();
            pins_.reset(list);
        }
        curl_blob roots{const_cast<char*>(settings.trusted_roots.data()), settings.trusted_roots.size(),
                        CURL_BLOB_COPY};
        user_agent_ = library_user_agent();

        bool ok = headers_ != nullptr;
        const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_ERRORBUFFER, error_text_);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_USERAGENT, user_agent_.c_str());
        set(CURLOPT_HTTPHEADER, headers_.get());
        set(CURLOPT_PROXY, "");
        set(CURLOPT_NOPROXY, "*");
        set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // Only the given roots: no bundle file, no certificate folder compiled into the library.
        set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
        set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
        set(CURLOPT_CAINFO_BLOB, &roots);
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
        if (pins_) set(CURLOPT_RESOLVE, pins_.get());
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_SOCKOPTFUNCTION, &Transfer::on_socket_opened);
        set(CURLOPT_SOCKOPTDATA, this);
        set(CURLOPT_CLOSESOCKETFUNCTION, &Transfer::on_socket_closing);
        set(CURLOPT_CLOSESOCKETDATA, this);
        if (!ok) return fail(https_error("this libcurl lacks a required option"));
        if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) return fail(https_error("cannot start the request"));
        return {};
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        const std::string_view line(data, size * count);
        self->last_data_ = Clock::now();
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(self->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200) {
                self->status_ = static_cast<int>(status);
                self->head_complete_ = true;
            } else {
                self->has_location_ = false;  // an interim head; the real one follows
                self->content_encoding_.clear();
            }
        } else if (starts_with_no_case(line, "location:")) {
            self->has_location_ = line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
        } else if (starts_with_no_case(line, "content-encoding:")) {
            self->content_encoding_ += ',';  // several header lines make one list
            self->content_encoding_ += line.substr(17);
        }
        return line.size();
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        self->last_data_ = Clock::now();
        if (self->held_offset_ < self->held_.size()) {
            self->paused_ = true;  // libcurl keeps this piece and hands it over again on resume
            return CURL_WRITEFUNC_PAUSE;
        }
        self->held_.assign(data, data + size * count);
        self->held_offset_ = 0;
        return size * count;
    }

    static int on_socket_opened(void* self_pointer, curl_socket_t socket, curlsocktype purpose) {
        if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Transfer*>(self_pointer)->sockets_.push_back(socket);
        return CURL_SOCKOPT_OK;
    }

    static int on_socket_closing(void* self_pointer, curl_socket_t socket) {
        std::erase(static_cast<Transfer*>(self_pointer)->sockets_, socket);
        return close_socket(socket);
    }

    // Drives the transfer until `ready()` holds or it has ended; an ended transfer with an
    // error fails once nothing held is left to read.
    template <class Ready>
    Result<void> pump(Ready ready) {
        while (!ready() && !done_) {
            if (paused_) return fail(https_error("the transfer is paused"));
            int running = 0;
            if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return fail(https_error("the transfer broke"));
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    done_ = true;
                    result_ = message->data.result;
                }
            }
            if (ready() || done_) break;
            if (auto waited = wait_for_data(); !waited) return fail(waited.error());
        }
        if (!ready() && done_ && result_ != CURLE_OK) {
            return fail(https_error(error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(result_)));
        }
        return {};
    }

    // Waits for socket activity. The connect time-out bounds the name lookup and the TCP
    // connect alone: from there on each wait for data, the TLS handshake first, has the read
    // time-out.
    Result<void> wait_for_data() {
        if (phase_ == Phase::connecting && std::any_of(sockets_.begin(), sockets_.end(), has_peer)) {
            // Lifted on the running transfer: libcurl reads the limit afresh at each check.
            curl_easy_setopt(easy_.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(LONG_MAX));
            phase_ = Phase::handshake;
            last_data_ = Clock::now();
        }
        if (phase_ == Phase::handshake) {
            curl_off_t handshake_done_after = 0;
            curl_easy_getinfo(easy_.get(), CURLINFO_APPCONNECT_TIME_T, &handshake_done_after);
            if (handshake_done_after > 0) {
                phase_ = Phase::exchange;
                last_data_ = Clock::now();
            }
        }
        auto wait = std::chrono::milliseconds(1000);
        if (phase_ != Phase::connecting) {
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_data_);
            if (silent >= read_timeout_) return fail(https_error("no data from the server in time"));
            wait = std::min(wait, read_timeout_ - silent);
        }
        if (curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)),
                            nullptr) != CURLM_OK) {
            return fail(https_error("the transfer broke"));
        }
        return {};
    }

    std::chrono::milliseconds read_timeout_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<curl_slist, ListDeleter> headers_;
    std::unique_ptr<curl_slist, ListDeleter> pins_;
    std::string user_agent_;
    char error_text_[CURL_ERROR_SIZE] = {};

    bool head_complete_ = false;
    bool has_location_ = false;
    std::string content_encoding_;
    int status_ = 0;

    enum class Phase { connecting, handshake, exchange };
    Phase phase_ = Phase::connecting;
    std::vector<curl_socket_t> sockets_;  // open, of this transfer
    Clock::time_point last_data_ = Clock::now();

    std::vector<std::uint8_t> held_;
    std::size_t held_offset_ = 0;
    bool paused_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
};

// "64 MiB" for a whole number of mebibytes, otherwise the number of bytes.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    if (bytes > 0 && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// A body that fails once it would give more than `limit` bytes. It asks for at most one byte
// past the limit, so a compressed body is never decoded far beyond it.
class BoundedBody final : public ResponseBody {
public:
    BoundedBody(std::unique_ptr<ResponseBody> body, std::uint64_t limit) : body_(std::move(body)), limit_(limit) {}

    Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        const std::uint64_t left = limit_ - given_;
        const std::size_t asked = left < buffer.size() ? static_cast<std::size_t>(left) + 1 : buffer.size();
        auto count = body_->read(buffer.first(asked));
        if (!count) return count;
        if (*count > left) return fail(https_error("the body is larger than " + size_text(limit_)));
        given_ += *count;
        return count;
    }

private:
    std::unique_ptr<ResponseBody> body_;
    std::uint64_t limit_;
    std::uint64_t given_ = 0;
};

}  // namespace

HttpsSettings production_https_settings() {
    HttpsSettings settings;
    settings.trusted_roots = std::string(embedded_root_certificates());
    return settings;
}

CurlHttps::CurlHttps(HttpsSettings settings) : settings_(std::move(settings)) {}

Result<HttpsResponse> CurlHttps::get(std::string_view url) {
    std::string address(url);
    for (int followed = 0;; ++followed) {
        auto transfer = Transfer::start(settings_, address);
        if (!transfer) return fail(transfer.error());
        auto head = (*transfer)->wait_for_head();
        if (!head) return fail(head.error());

        const bool redirect_range = head->status >= 300 && head->status <= 398;
        if (redirect_range && followed == max_redirects) return fail(https_error("too many redirects"));
        if (redirect_range && is_followed_redirect(head->status) && head->has_location) {
            if (!head->resolved_location) return fail(https_error("bad redirect location"));
            address = std::move(*head->resolved_location);
            continue;
        }
        std::unique_ptr<ResponseBody> body = std::move(*transfer);
        if (head->gzip_coded) body = gzip_decoded(std::move(body));
        return HttpsResponse{head->status, std::make_unique<BoundedBody>(std::move(body), settings_.max_body_bytes)};
    }
}

}  // namespace brenvale::curl
