// The one content coding that downloads decode: gzip (and its alias x-gzip), by zlib, as the
// body is read.
#pragma once

#include <memory>

#include "platform/https.h"

namespace brenvale::curl {

// The decoded bytes of a gzip body, every member of it in turn. A body that ends inside a
// member, whose data is damaged, or that goes on after a member with anything but another
// member, fails the read; an empty body stays empty.
[[nodiscard]] std::unique_ptr<ResponseBody> gzip_decoded(std::unique_ptr<ResponseBody> body);

}  // namespace brenvale::curl
