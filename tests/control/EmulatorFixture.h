// The main window connected to the processor emulator behind an in-process
// fake port, with the sample catalogue read.
#pragma once

#include "common/FakeLine.h"

#include "ControlTestSupport.h"
#include "control/SettingsGrid.h"
#include "doubles/FakeSerialPort.h"
#include "link/CommandExchange.h"
#include "link/Packets.h"
#include "startup/helpers/Helpers.h"
#include "vidrex-sim/ProcessorThread.h"

#include <memory>

namespace controltest {

class EmulatorTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        plat::SetTimeScale(0.05);
        SclWindow& w = SCL();
        port_ = &testsupport::PutFakePortOnMainWindow();
        ASSERT_TRUE(port_->portOpen());
        const QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
        ReadCatalogue(ini);
        w.txtTO.SetText(testsupport::GenerousReplyLimit());  // after the sample's own TIMEOUT
        w.DeviceModel.SetText("KTL6");
        w.txtFirmware.SetText("1.10");
        w.chkConfirm.SetValue(0);
        vidrex::Config config;
        config.poweredOn = true;
        config.baud = 19200;
        config.packetTimeoutMs = 4000;  // a loaded test machine must not cut packets short
        sim_ = vidrex::ProcessorThread(config, vidrex::ParseCommandTable(QString::fromLatin1(ini)));
        vidrex::AttachToFake(sim_, *port_);
        PowerState = "ON";
        PowerAskDue = false;
    }

    // The packets that left the port since the last call, control
    // characters by name.
    QStringList Sent() {
        QStringList out;
        const QByteArray log = port_->lineLog();
        port_->clearLineLog();
        QString packet;
        for (char c : log) {
            packet += QChar(static_cast<unsigned char>(c));
            if (c == '\x03') {
                out << ShowCtrlChars(packet);
                packet.clear();
            }
        }
        return out;
    }
    // A group-3 list setting "AD" whose one choice sends the processor to its
    // boot loader, added to the catalogue.
    static void AddBootLoaderSetting(const QString& name) {
        CommandRecord update;
        update.Name = name;
        update.Code = "AD";
        update.IsList = true;
        update.Items.Add({1, "Enter Update Mode"});
        update.Action = "3";
        update.Group = 3;
        Commands.Add(update);
    }
    static QString Query(const QString& code) { return "(STX)2003" + code + "(NUL)(ETX)"; }
    static QString Set(const QString& code, const QString& value) {
        return "(STX)30" + QString::number(value.size() + 4, 16).rightJustified(2, '0') + code + "(NUL)" + value +
               "(NUL)(ETX)";
    }

    plat::FakeSerialPort* port_ = nullptr;
    vidrex::ProcessorThread sim_;
};

}  // namespace controltest
