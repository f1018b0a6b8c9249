#pragma once
// A program that links this gets a global operator new that can be told to
// fail one chosen allocation, so tests can walk an allocation failure through
// every point of a piece of work.
namespace failing_allocation {

// Fails the `n`th allocation from now on (n > 0); 0 stops counting and keeps
// what Failed() answers.
void FailAt(long n);
// Whether the allocation chosen by the last FailAt has failed.
bool Failed();

}  // namespace failing_allocation
