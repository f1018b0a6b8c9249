#include "support/uuid.h"

#include <sstream>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

std::string NewUuidText() {
  boost::uuids::random_generator generator;
  std::ostringstream out;
  out << generator();
  return out.str();
}
