#include "vidrex-sim/ProcessorThread.h"

#include "doubles/FakeSerialPort.h"
#include "vidrex-sim/PtyLine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace vidrex {

struct ProcessorThread::Impl {
    std::unique_ptr<Processor> processor;
    std::unique_ptr<PtyLine> pty;  // made and used on the thread
    QThread thread;
    // Lives on the thread: what run() hands over goes to it.
    std::unique_ptr<QObject> threadContext;
    // Bytes on their way from the PC, each with the time it left the port.
    // The stamp is taken under the same lock as the processor's look at the
    // time (lineNow), so no byte sent before that look is left behind.
    struct Inbound {
        qint64 atNs;
        QByteArray bytes;
        int baud;
    };
    std::mutex inboxLock;
    std::vector<Inbound> inbox;
    bool wakePosted = false;
    std::vector<std::function<void()>> detach;

    qint64 handOver() {
        std::vector<Inbound> taken;
        qint64 now;
        {
            const std::lock_guard<std::mutex> lock(inboxLock);
            now = Processor::SteadyNs();
            taken.swap(inbox);
            wakePosted = false;
        }
        for (const Inbound& in : taken) processor->receiveAt(in.atNs, in.bytes, in.baud);
        return now;
    }
};

ProcessorThread::ProcessorThread(Config config, CommandTable table) : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->processor = std::make_unique<Processor>(std::move(config), std::move(table));
    impl->processor->lineNow = [impl] { return impl->handOver(); };
    impl->thread.setObjectName(QStringLiteral("processor"));
    impl->threadContext = std::make_unique<QObject>();
    impl->thread.start();
    impl->processor->moveToThread(&impl->thread);
    impl->threadContext->moveToThread(&impl->thread);
    // A processor is a device beside the PC: neither a test run at a low
    // priority (nice) nor the machine's other work holds its answers back. A
    // boot loader signs a block within a quarter of a second of having it,
    // which the program holds it to; a busy machine would otherwise make
    // the emulator later than that. Where the system allows it (root, or
    // CAP_SYS_NICE) its thread runs above the normal priority, elsewhere at
    // the normal one where it may, else at the program's.
    run([] {
        const int self = static_cast<int>(::gettid());
        if (::setpriority(PRIO_PROCESS, self, -10) != 0 && ::getpriority(PRIO_PROCESS, self) > 0)
            (void)::setpriority(PRIO_PROCESS, self, 0);
    });
}

ProcessorThread::ProcessorThread() = default;
ProcessorThread::ProcessorThread(ProcessorThread&&) noexcept = default;

ProcessorThread& ProcessorThread::operator=(ProcessorThread&& other) noexcept {
    if (this != &other) {
        reset();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

ProcessorThread::~ProcessorThread() { reset(); }

void ProcessorThread::reset() {
    if (!impl_) return;
    for (const auto& detach : impl_->detach) detach();
    // The processor goes on its own thread, with its timer; then the
    // thread ends.
    Impl* impl = impl_.get();
    run([impl] {
        impl->pty.reset();
        impl->processor.reset();
    });
    impl_->thread.quit();
    impl_->thread.wait();
    impl_.reset();
}

Processor& ProcessorThread::processor() const { return *impl_->processor; }

void ProcessorThread::fromPc(const QByteArray& bytes, int lineBaud) {
    if (!impl_ || !impl_->processor || bytes.isEmpty()) return;
    Impl* impl = impl_.get();
    const std::lock_guard<std::mutex> lock(impl->inboxLock);
    impl->inbox.push_back({Processor::SteadyNs(), bytes, lineBaud});
    if (impl->wakePosted) return;
    impl->wakePosted = true;
    Processor* processor = impl->processor.get();
    QMetaObject::invokeMethod(processor, [processor] { processor->advance(); }, Qt::QueuedConnection);
}

void ProcessorThread::run(const std::function<void()>& f) const {
    if (!impl_ || !impl_->processor) return;
    if (QThread::currentThread() == &impl_->thread) {
        f();
        return;
    }
    // Posted to the thread itself, not to the processor: f may end it.
    QObject* context = impl_->threadContext.get();
    QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
}

void ProcessorThread::onStop(std::function<void()> detach) {
    if (impl_) impl_->detach.push_back(std::move(detach));
}

bool ProcessorThread::putOnPty(const QString& linkPath, QString* error) {
    if (!impl_) return false;
    Impl* impl = impl_.get();
    bool ok = false;
    run([impl, &ok, &linkPath, error] {
        impl->pty = std::make_unique<PtyLine>(*impl->processor);
        ok = impl->pty->open(error) && impl->pty->linkAs(linkPath, error);
    });
    return ok;
}

void AttachToFake(ProcessorThread& sim, plat::FakeSerialPort& port, int portNumber) {
    QPointer<plat::FakeSerialPort> line(&port);
    // The far end's view of the line, safe from the processor's thread.
    const auto ours = [line, portNumber] {
        return line && (portNumber == 0 ? line->openPortNumber() != 0 : line->openPortNumber() == portNumber);
    };
    // The hook may be wrapped by a test that watches the line: once the
    // processor stops, it carries the bytes nowhere.
    auto target = std::make_shared<ProcessorThread*>(&sim);
    port.OnLineOutput = [target, line, portNumber](const QByteArray& bytes) {
        if (*target && (portNumber == 0 || line->commPort() == portNumber)) (*target)->fromPc(bytes, line->lineBaud());
    };
    Processor& processor = *sim;
    const std::lock_guard<std::recursive_mutex> lock(processor.lock());
    processor.transmit = [line, ours](const QByteArray& bytes) {
        if (ours()) line->sendToPort(bytes);
    };
    processor.lineBaud = [line, ours] { return ours() ? line->lineBaud() : 0; };
    processor.setCts = [line](bool high) {
        if (line) line->setCts(high);
    };
    processor.setFarRoom = [line](int bytes) {
        if (line) line->setFarRoom(bytes);
    };
    processor.dropLine = [line] {
        if (line) line->loseDevice();
    };
    sim.onStop([target] { *target = nullptr; });
    // A boot loader that waits already has room for the first block.
    if (processor.mode() == Processor::Mode::BootLoader) {
        port.setFarRoom(100);
        port.setCts(true);
    }
}

}  // namespace vidrex
