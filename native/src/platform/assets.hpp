#pragma once
// The page and the icons, compiled into the executable (see native/tools/embed_assets.cpp).
#include <optional>
#include <string_view>

namespace zest::assets {

// path is relative to the embedded folder, without a leading '/': "index.html", "zest.png".
std::optional<std::string_view> find(std::string_view path);

}  // namespace zest::assets
