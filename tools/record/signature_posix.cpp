// A signature's facts where no Authenticode is: not applicable.
#include "tools/record/signature.h"

namespace torvane::record {

// Nothing here judges Authenticode signatures.
SignatureFacts DescribeSignature(const std::string &, const PeFile &) {
  SignatureFacts facts;
  facts.status = "not-applicable";
  return facts;
}

} // namespace torvane::record
