#pragma once
// The server's SQL lexer is the one the client's data sets use
// (src/platform/db/sqltext.h): one set of rules for where a :NAME parameter,
// a literal, a comment or the end of a statement is, on both sides of the
// wire. Server code reaches it as zorsrv::sqltext (tokenize, findParams,
// distinctNames, rewrite, rewritePositional, replaceWord, isBlankTail,
// refusal, firstTableAfterFrom, isIdentifier).
#include "platform/db/sqltext.h"

namespace zorsrv {
namespace sqltext = ::db::sqltext;
}  // namespace zorsrv
