// The main window's serial port replaced by an in-process fake, with the
// device link's events attached, as the window tests of several subsystems
// need it.
#pragma once

#include "control/SclWindow.h"
#include "doubles/FakeSerialPort.h"
#include "common/TestSupport.h"
#include "link/Packets.h"

#include <memory>

namespace testsupport {

// Puts a fake port on the main window; when open is true it is opened as
// COM1 at 19200 baud with the receive event on, and the port and speed boxes
// say so, as after a connection. Returns the port.
inline plat::FakeSerialPort& PutFakePortOnMainWindow(bool open = true) {
    auto port = std::make_unique<plat::FakeSerialPort>();
    plat::FakeSerialPort& ref = *port;
    SCL().SetPort(std::move(port));
    AttachLinkEvents();
    if (open) {
        const TestsOwnLineWork setUp;
        ref.setCommPort(1);
        ref.setSettings("19200,n,8,1");
        ref.setRThreshold(1);
        if (ref.open()) {
            SclWindow& w = SCL();
            w.txtPort.SetText("COM1");
            w.txtOrigSpeed.SetText("19200");
            w.txtCrntSpeed.SetText("19200");
        }
    }
    return ref;
}

}  // namespace testsupport
