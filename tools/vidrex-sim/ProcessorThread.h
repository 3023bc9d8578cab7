// A processor that runs on a thread of its own, as a real one runs beside
// the PC: while the program's thread is busy or stands still, the processor
// still answers, takes blocks and ends its quiet times on its own clock.
// Bytes from the PC are stamped with the time they left the PC's port (on a
// pseudo-terminal: when its thread read them, at once), so the processor
// takes them in the order of that time whenever its thread gets to them.
#pragma once

#include "vidrex-sim/Processor.h"

#include <functional>
#include <memory>
#include <mutex>

namespace plat {
class FakeSerialPort;
}

namespace vidrex {

class ProcessorThread {
public:
    ProcessorThread();  // none
    explicit ProcessorThread(Config config, CommandTable table = {});
    ProcessorThread(ProcessorThread&&) noexcept;
    ProcessorThread& operator=(ProcessorThread&&) noexcept;
    ~ProcessorThread();
    // Stops the thread and the processor.
    void reset();
    explicit operator bool() const { return impl_ != nullptr; }

    // sim->...: the processor, its lock held for the whole expression, so
    // that sim->config().rebootMs = 0 cannot meet the processor half-way
    // through an action.
    class Locked {
    public:
        explicit Locked(Processor& p) : p_(p), guard_(p.lock()) {}
        Processor* operator->() const { return &p_; }

    private:
        Processor& p_;
        std::unique_lock<std::recursive_mutex> guard_;
    };
    Locked operator->() const { return Locked(processor()); }
    Processor& operator*() const { return processor(); }
    Processor& processor() const;

    // Bytes the PC sent at lineBaud, leaving its port now. Any thread.
    void fromPc(const QByteArray& bytes, int lineBaud);
    // Runs f on the processor's thread and waits for it.
    void run(const std::function<void()>& f) const;
    // Called once when the thread stops (undoes an attachment).
    void onStop(std::function<void()> detach);

    // Puts the processor on a pseudo-terminal linked as linkPath, read and
    // written from the processor's thread; false and a reason on failure.
    bool putOnPty(const QString& linkPath, QString* error = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The processor at the far end of an in-process port, on its own thread.
// portNumber 0: whatever port the fake has open; else only that port number
// (the others then have nothing at their far end). A test that watches the
// line too wraps the port's OnLineOutput after this call.
void AttachToFake(ProcessorThread& sim, plat::FakeSerialPort& port, int portNumber = 0);

}  // namespace vidrex
