#include "support/uuid.h"

#include <sstream>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

std::string NewUuidText() {
  boost::uuids::random_generator generator;
  std::ostringstream out;
  // A stream swallows a failed allocation and keeps what it had: let it throw instead.
  out.exceptions(std::ios::badbit | std::ios::failbit);
  out << generator();
  return out.str();
}
