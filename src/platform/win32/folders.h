#pragma once

#include "platform/folders.h"

namespace brenvale::win32 {

class Win32Folders final : public Folders {
public:
    // SHGetKnownFolderPath with flags 0: a folder that does not exist is unresolved.
    [[nodiscard]] std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override;
    // GetTempPath2W where kernel32 has it, else GetTempPathW; the text keeps its trailing "\".
    [[nodiscard]] std::optional<std::filesystem::path> temporary_folder() const override;
};

}  // namespace brenvale::win32
