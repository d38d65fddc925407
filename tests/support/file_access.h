// Lets a test running as root see permission modes as an ordinary user does.
//
// Root reads and searches anything whatever the mode says, through the
// capabilities CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH. While an object of
// this class lives, the calling thread has both out of its effective set (it
// keeps them permitted, so they come back at the end), and every thread it
// starts meanwhile inherits that: a job started then fails to open a file of
// mode 0 with EACCES, as it would for a user. For a process that is not root
// it does nothing.
#pragma once

namespace miroha::testing {

class WithoutFileAccessOverride {
 public:
  WithoutFileAccessOverride();
  ~WithoutFileAccessOverride();
  WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
  WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

 private:
  bool dropped_ = false;
};

}  // namespace miroha::testing
