#pragma once
// Downloads a page starts: the decisions the shell takes about one before anything is
// saved. Nothing is ever saved without the person choosing the place in a save dialog,
// and only downloads the window's owner allows get that far.
#include <string>
#include <string_view>

namespace shell {

// Whether a Content-Disposition value asks for the answer to be saved rather than shown:
// its type, before any parameter, is "attachment" in any case.
bool is_attachment(std::string_view content_disposition);

// The name proposed in the save dialog for a download the server suggested
// `suggested` for: no folder part (separators become '_'), no control characters, no
// leading dots or spaces (a hidden file, or "." and ".."), no trailing spaces or dots, at
// most max_download_name bytes of whole UTF-8 characters with the extension kept where
// it fits, and "download" when nothing usable is left. Bytes that are not UTF-8 are
// dropped, as the dialog could not show them.
inline constexpr std::size_t max_download_name = 200;
std::string download_file_name(std::string_view suggested);

// The address whose origin a download made by a page itself is judged by: a link with a
// download attribute only downloads from the page's own origin, and a blob address names
// the origin that made it ("blob:https://host/uuid" gives "https://host/uuid"). Data
// addresses have no origin and come back unchanged, so no origin rule accepts them.
std::string download_source(std::string_view url);

}  // namespace shell
