#pragma once

namespace Pattern {

// One object of T per process, built on first use and destroyed with the
// module's static objects.
template <class T>
class Singleton {
 public:
  static T& instance() {
    static T object;
    return object;
  }
  virtual ~Singleton() = default;

 protected:
  Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;
};

}  // namespace Pattern
