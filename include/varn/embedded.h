// Files compiled into the library at build time (the message catalogues).
#pragma once

#include <span>
#include <string_view>

namespace varn {

struct EmbeddedFile {
  std::string_view name;
  std::string_view contents;
};

namespace i18n {
std::span<const EmbeddedFile> embeddedCatalogues();
}  // namespace i18n

}  // namespace varn
