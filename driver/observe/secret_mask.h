// Secrets in SQL text, masked before the text is written anywhere (the call log, statistics).
#pragma once

#include <string>
#include <string_view>

namespace varn::driver::observe {

// `sql` with each password that stands in it as "******": the one after IDENTIFIED BY (and the
// old one after its REPLACE), whatever its form (a word, a quoted name, a string). Nothing else
// changes, the user's own name and the same letters elsewhere included.
std::string maskSecretsInSql(std::string_view sql);

}  // namespace varn::driver::observe
