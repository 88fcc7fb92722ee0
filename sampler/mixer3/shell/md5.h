#pragma once
// CMD5: the MD5 digest (RFC 1321) of a text, as 32 lower-case hex digits. The tag cache turns
// folder paths into fixed-length parts of cache file names with it; it is no security
// measure. The digest is taken over the text's UTF-8 bytes, so paths that differ only in
// characters above U+00FF still get different names.
#include <QString>

namespace turnova {

class CMD5 {
 public:
  QString MD5(const QString& text) const;
};

}  // namespace turnova
