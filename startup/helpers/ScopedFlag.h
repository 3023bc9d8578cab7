// The guard of the flags that keep a control's handler from acting on a
// change the program itself makes (UpdatingInputTab, UpdatingOutputType, the
// IR window's and the options window's): set for the life of the object,
// then back at the value it had before. A guard inside another one thus never
// releases the outer one, whichever of them ends first in the code.
#pragma once

template <typename Flag>
class ScopedFlag {
public:
    explicit ScopedFlag(Flag& flag, Flag value = static_cast<Flag>(1)) : flag_(flag), earlier_(flag) { flag_ = value; }
    ~ScopedFlag() { flag_ = earlier_; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    Flag& flag_;
    const Flag earlier_;
};
