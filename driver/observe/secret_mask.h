// What of an SQL text may be written down where others can read it (statistics files, the call
// log): the text with the secret of every IDENTIFIED BY clause (CREATE USER, ALTER USER, a
// database link) replaced by "******".
#pragma once

#include <string>
#include <string_view>

namespace varn::driver::observe {

// A quoted secret is masked whole, doubled quotes inside it included; an unquoted one up to the
// next blank or ";". Texts without such a clause come back as they are.
std::string maskSecretsInSql(std::string_view sql);

}  // namespace varn::driver::observe
