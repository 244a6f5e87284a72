#include "platform/curl/gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace brenvale::curl {
namespace {

Error gzip_error(std::string_view what) { return Error::reason("https: " + std::string(what)); }

class GzipBody final : public ResponseBody {
public:
    explicit GzipBody(std::unique_ptr<ResponseBody> body) : body_(std::move(body)) {
        set_up_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;  // 16: a gzip wrapper, not zlib's
    }
    GzipBody(const GzipBody&) = delete;
    GzipBody& operator=(const GzipBody&) = delete;
    ~GzipBody() override {
        if (set_up_) inflateEnd(&stream_);
    }

    Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (!set_up_) return fail(gzip_error("cannot set up the gzip decoder"));
        // zlib counts its output in uInt: a larger buffer is filled up to that much at a time.
        const auto output = buffer.first(std::min<std::size_t>(buffer.size(), std::numeric_limits<uInt>::max()));
        if (output.empty()) return std::size_t{0};
        for (;;) {
            if (stream_.avail_in == 0 && !input_ended_) {
                auto count = body_->read(input_);
                if (!count) return fail(count.error());
                input_ended_ = *count == 0;
                received_any_ = received_any_ || *count > 0;
                stream_.next_in = input_.data();
                stream_.avail_in = static_cast<uInt>(*count);
            }
            if (stream_.avail_in == 0 && input_ended_) {
                // No body at all (a 204, 304 or empty answer), or the end of a whole member.
                if (!received_any_ || between_members_) return std::size_t{0};
                return fail(gzip_error("the compressed body ends early"));
            }
            if (between_members_) {
                // A gzip body may hold several members, one after another; anything else that
                // follows a member fails as damaged data below.
                if (inflateReset(&stream_) != Z_OK) return fail(gzip_error("cannot set up the gzip decoder"));
                between_members_ = false;
            }
            stream_.next_out = output.data();
            stream_.avail_out = static_cast<uInt>(output.size());
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t produced = output.size() - stream_.avail_out;
            if (status == Z_STREAM_END) {
                between_members_ = true;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                return fail(gzip_error("the compressed body is damaged"));
            }
            if (produced > 0) return produced;
        }
    }

private:
    std::unique_ptr<ResponseBody> body_;
    z_stream stream_{};
    bool set_up_ = false;
    std::array<std::uint8_t, 8192> input_{};
    bool input_ended_ = false;
    bool received_any_ = false;
    bool between_members_ = false;
};

}  // namespace

std::unique_ptr<ResponseBody> gzip_decoded(std::unique_ptr<ResponseBody> body) {
    return std::make_unique<GzipBody>(std::move(body));
}

}  // namespace brenvale::curl
