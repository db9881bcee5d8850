// The gadget's endpoint-0 requests, bulk-only transport and HID reports, on a
// simulated machine's drive, through a port that plays the host from a script.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/linux/ReportDescriptor.h"
#include "platform/sim/MachineStore.h"
#include "tests/platform/SimFixture.h"
#include "tools/usbgadget/DriveGadget.h"
#include "tools/usbgadget/RawGadgetPort.h"

namespace {

using gadget::Bytes;
using gadget::Next;

// The host's side of the controller: what it sends comes from the script,
// what the device does is recorded.
class ScriptedPort : public gadget::GadgetPort {
public:
    // One write by the device. Handle 0 marks endpoint 0; other endpoints carry the number
    // EpEnable returned, which starts at 1.
    struct Transfer {
        int handle;
        Bytes data;
        bool zeroPacket;
    };
    // Command wrappers and data-out share this queue, and EpRead takes one element per call, so a
    // wrapper must be queued directly before its data.
    std::deque<Bytes> hostOut;  // bulk OUT transfers, in order
    std::deque<Bytes> ep0Out;   // data stages of OUT control requests
    std::vector<Transfer> ep0In, in;
    // The position here defines the handle: element 0 has handle 1.
    std::vector<gadget::EndpointSpec> enabled;
    std::vector<int> halted;
    int stalls = 0, acks = 0, configures = 0;

    // Tests hand their events straight to OnEvent through Control, so no event comes from the
    // port.
    int FetchEvent(gadget::GadgetEvent*) override { return -ESHUTDOWN; }
    int Ep0Write(const Bytes& data, bool zeroPacket) override {
        ep0In.push_back({0, data, zeroPacket});
        return static_cast<int>(data.size());
    }
    // A read of length 0 is the status stage of a request without data and is only counted. Any
    // other read takes the front of ep0Out without checking, so a test must queue the data stage
    // before it sends a request whose data the device reads.
    int Ep0Read(Bytes* data, std::size_t length) override {
        if (length == 0) {
            ++acks;
            data->clear();
            return 0;
        }
        *data = ep0Out.front();
        ep0Out.pop_front();
        return static_cast<int>(data->size());
    }
    int Ep0Stall() override { return ++stalls, 0; }
    int EpEnable(const gadget::EndpointSpec& e) override {
        enabled.push_back(e);
        return static_cast<int>(enabled.size());
    }
    int EpDisable(int) override { return 0; }
    int EpWrite(int handle, const Bytes& data, bool zeroPacket) override {
        in.push_back({handle, data, zeroPacket});
        return static_cast<int>(data.size());
    }
    // The handle is ignored because only the host's bulk OUT data is scripted. An empty script
    // reads as a shut-down endpoint instead of blocking, and a transfer longer than asked is cut,
    // its tail lost.
    int EpRead(int, Bytes* data, std::size_t length) override {
        if (hostOut.empty()) return -ESHUTDOWN;
        *data = hostOut.front();
        hostOut.pop_front();
        if (data->size() > length) data->resize(length);
        return static_cast<int>(data->size());
    }
    int EpSetHalt(int handle) override { return halted.push_back(handle), 0; }
    int Configure() override { return ++configures, 0; }
    int VbusDraw(std::uint32_t) override { return 0; }

    // Inverse of EpEnable: finds the handle of an endpoint address, or -1 while it is not enabled.
    // With 0x81 enabled first and 0x02 second, they give 1 and 2.
    int Handle(std::uint8_t address) const {
        for (std::size_t i = 0; i < enabled.size(); ++i) {
            if (enabled[i].endpointAddress == address) return static_cast<int>(i) + 1;
        }
        return -1;
    }
};

// Builds the 31-byte command wrapper of bulk-only transport. Tag and length are little-endian, so
// a length of 512 is stored as 00 02 00 00 from byte 8. The command block starts at byte 15, which
// leaves room for 16 bytes; a longer one would write past the end. Unused bytes stay zero.
Bytes Wrapper(std::uint32_t tag, std::uint32_t length, bool in, std::uint8_t lun,
              const Bytes& cdb) {
    Bytes w(31, 0);
    std::memcpy(w.data(), "USBC", 4);
    for (int i = 0; i < 4; ++i) {
        w[4 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
        w[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    // Bit 7 set means the data phase runs from device to host.
    w[12] = in ? 0x80 : 0;
    w[13] = lun;
    w[14] = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), w.begin() + 15);
    return w;
}

// Reads a little-endian number: 60 00 00 00 in hex gives 96. The top byte is cast before the shift
// because as a promoted int it could reach the sign bit. The caller must make sure that four bytes
// exist at `at`.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

Bytes Cdb10(std::uint8_t opcode, std::uint32_t lba, std::uint16_t count) {
    const auto cdb = simtest::ReadWriteCdb(opcode, lba, count);
    return Bytes(cdb.begin(), cdb.end());
}

// Byte 4 is the allocation length, the most the host will accept: 96 here, 18 for the sense data
// below.
const Bytes kInquiry = {0x12, 0, 0, 0, 96, 0};
const Bytes kRequestSense = {0x03, 0, 0, 0, 18, 0};
// The tests count on the drive rejecting this opcode with sense key 5 and additional code 0x20.
const Bytes kUnknownOpcode = {0xC7, 0, 0, 0, 0, 0};
const Bytes kTestUnitReady = {0x00, 0, 0, 0, 0, 0};

// What the device answered to one command wrapper.
struct Exchange {
    // An empty optional means that no such transfer was made. A `data` that holds zero bytes is
    // different: the device did send a transfer, with nothing in it.
    Next next = Next::kContinue;
    std::optional<ScriptedPort::Transfer> data;  // data-in transfer
    std::optional<Bytes> status;                 // the status wrapper
};

// Holds a simulated machine with one drive, the gadget that presents this drive, and the scripted
// port. A test calls Attach first, and Configure before any Command, because the bulk pipes have
// no handles until then.
class GadgetTest : public simtest::SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // The two letters give the drive two units, which the tests rely on: the last LUN is 1,
        // and LUN 2 is out of range.
        AddDrive("GADGET01", 7, 131072, {'E', 'F'});
    }

    void TearDown() override {
        drive_.reset();  // before the machine it uses
        SimFixture::TearDown();
    }

    // Plugs the drive in anew. The port is replaced, so handles, counters and records start over,
    // while the drive's state stays in the machine; that is how a changed identity shows after a
    // second call. A failed ASSERT leaves only this helper, not the test that called it.
    void Attach(const std::string& serial = "GADGET01") {
        port_ = ScriptedPort();
        drive_ = std::make_unique<gadget::DriveGadget>(*platform_, serial);
        std::string error;
        ASSERT_TRUE(drive_->Attach(&error)) << error;
        drive_->Bind(port_);
    }

    // Delivers one setup packet as an event, its fields in the order they have on the wire. A data
    // stage from the host must already wait in ep0Out.
    Next Control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                 std::uint16_t length) {
        gadget::GadgetEvent event;
        event.kind = gadget::GadgetEvent::Kind::kControl;
        event.setup = {type, request, value, index, length};
        return drive_->OnEvent(event);
    }
    // The answer to a GET_DESCRIPTOR, or nothing when it stalled.
    std::optional<Bytes> Descriptor(std::uint16_t value, std::uint16_t length,
                                    std::uint8_t type = 0x80, std::uint16_t index = 0) {
        // A stalled request adds nothing to ep0In, so without this comparison back() would return
        // the answer to an earlier request.
        const int stalls = port_.stalls;
        // Request 6 is GET_DESCRIPTOR; the high byte of value is the descriptor type and the low
        // byte its index, so 0x0303 is string 3.
        Control(type, 6, value, index, length);
        if (port_.stalls != stalls) return std::nullopt;
        return port_.ep0In.back().data;
    }
    void Configure() {
        // SET_CONFIGURATION with value 1. The count checked next starts at zero with each Attach,
        // so this helper works once per Attach.
        Control(0x00, 9, 1, 0, 0);
        ASSERT_EQ(port_.configures, 1);
    }

    // Plays one bulk-only command from wrapper to status and sorts what the device sent into data
    // and status. The checks on handle and tag run for every command, whatever the test itself
    // looks at.
    Exchange Command(std::uint8_t lun, const Bytes& cdb, std::uint32_t length, bool in,
                     const Bytes& out = {}) {
        // A new tag for each command lets the check below tell this command's status from a
        // leftover one.
        port_.hostOut.push_back(Wrapper(++tag_, length, in, lun, cdb));
        // Without a data phase nothing may be queued, or the device would read it as the next
        // wrapper.
        if (!in && length > 0) port_.hostOut.push_back(out);
        // The port keeps the transfers of earlier commands, so only those past this index are new.
        // An index stays valid when the vector grows; an iterator might not.
        const std::size_t before = port_.in.size();
        Exchange e;
        e.next = drive_->ServeCommand();
        std::vector<ScriptedPort::Transfer> sent(port_.in.begin() + before, port_.in.end());
        const int bulkIn = port_.Handle(0x81);
        for (auto& t : sent) EXPECT_EQ(t.handle, bulkIn);
        // A last transfer of 13 bytes that starts with USBS is the status wrapper. It is taken off
        // the list, so what remains is the data phase, at most one transfer.
        if (!sent.empty() && sent.back().data.size() == 13 &&
            std::memcmp(sent.back().data.data(), "USBS", 4) == 0) {
            e.status = sent.back().data;
            EXPECT_EQ(Le32(*e.status, 4), tag_) << "the status wrapper answers its command";
            sent.pop_back();
        }
        if (!sent.empty()) e.data = sent.front();
        EXPECT_LE(sent.size(), 1u);
        return e;
    }

    // Incremented before use, so the first command carries 0x101.
    std::uint32_t tag_ = 0x100;
    ScriptedPort port_;
    std::unique_ptr<gadget::DriveGadget> drive_;
};

// ---------------------------------------------------------------- endpoint 0

TEST_F(GadgetTest, DescriptorsAreTheDrivesAsItsPortGivesThemCutToTheLengthAsked) {
    Attach();
    const auto device = Descriptor(0x0100, 64);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->size(), 18u);
    // Multi-byte fields are little-endian: bytes 34 12 read as 0x1234.
    EXPECT_EQ((*device)[8] | (*device)[9] << 8, 0x1234);  // the factory's VID and PID
    EXPECT_EQ((*device)[10] | (*device)[11] << 8, 0x5678);
    EXPECT_TRUE(port_.ep0In.back().zeroPacket) << "18 of 64 bytes ends short";

    const auto head = Descriptor(0x0200, 9);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 9u);
    // Nine bytes fill the nine asked for, so the host knows the end without a zero-length packet.
    EXPECT_FALSE(port_.ep0In.back().zeroPacket);
    // Bytes 2 and 3 of the header hold the total length. A host reads the header first and then
    // asks for the whole, as here.
    const auto configuration = Descriptor(0x0200, (*head)[2] | (*head)[3] << 8);
    ASSERT_TRUE(configuration);
    // Byte 4 is the number of interfaces.
    EXPECT_EQ((*configuration)[4], 1) << "mass storage only before the switch";

    const auto serial = Descriptor(0x0303, 255);
    ASSERT_TRUE(serial);
    std::string text;
    // The text follows two bytes of length and type as UTF-16LE; taking every second byte is
    // enough for ASCII.
    for (std::size_t at = 2; at + 1 < serial->size(); at += 2) text += char((*serial)[at]);
    EXPECT_EQ(text, "GADGET01");

    // What the device does not have stalls: a device qualifier, a string past
    // the drive's, the HID interface's report before the switch.
    EXPECT_FALSE(Descriptor(0x0600, 10));
    EXPECT_FALSE(Descriptor(0x0309, 255));
    // Type 0x81 addresses an interface instead of the device, and index 1 names which one.
    EXPECT_FALSE(Descriptor(0x2200, 64, 0x81, 1));
}

TEST_F(GadgetTest, ConfigurationEnablesTheBulkPipesOfTheDrivesSpeed) {
    for (const bool highSpeed : {true, false}) {
        SCOPED_TRACE(highSpeed);
        const std::string serial = highSpeed ? "GADGET01" : "SLOWPIPE";
        if (!highSpeed) {
            emu::DriveConfig config;
            config.serial = serial;
            config.mode = 3;
            config.capacitySectors = 65536;
            config.highSpeed = false;
            std::string error;
            ASSERT_TRUE(machine_->AddDrive(config, {}, &error)) << error;
        }
        // Also empties the port's record of endpoints and acknowledgements, so the counts below
        // hold for each pass alone.
        Attach(serial);
        EXPECT_EQ(drive_->HighSpeed(), highSpeed);
        Configure();
        ASSERT_EQ(port_.enabled.size(), 2u);
        // USB fixes bulk packets at 512 bytes for high speed; 64 is the largest size at full
        // speed.
        const std::uint16_t packet = highSpeed ? 512 : 64;
        EXPECT_EQ(port_.enabled[0].endpointAddress, 0x81);
        EXPECT_EQ(port_.enabled[1].endpointAddress, 0x02);
        for (const auto& e : port_.enabled) {
            // Transfer type 2 is bulk.
            EXPECT_EQ(e.attributes, 2);
            EXPECT_EQ(e.maxPacketSize, packet);
        }
        // SET_CONFIGURATION has no data stage, so it ends with one zero-length read on endpoint 0.
        EXPECT_EQ(port_.acks, 1);
    }
}

TEST_F(GadgetTest, GetMaxLunNamesTheLastUnitAndUnknownRequestsStall) {
    Attach();
    // The class request GET_MAX_LUN. It returns the highest LUN, not the number of units.
    Control(0xA1, 0xFE, 0, 0, 1);
    ASSERT_EQ(port_.ep0In.size(), 1u);
    EXPECT_EQ(port_.ep0In.back().data, Bytes{1}) << "two units: LUNs 0 and 1";
    // No data stage is queued here, so the device has to stall before it tries to read one.
    Control(0x21, 0x09, 0x0200, 1, 64);  // SET_REPORT before the switch
    Control(0xC0, 0x01, 0, 0, 4);        // a vendor request
    EXPECT_EQ(port_.stalls, 2);
}

// ---------------------------------------------------------------- bulk-only transport

TEST_F(GadgetTest, AWrapperThatIsNotMeaningfulStallsBothPipesUntilResetRecovery) {
    Attach();
    Configure();
    // A complete, valid wrapper; each case below spoils exactly one thing in a copy of it.
    const Bytes good = Wrapper(7, 0, false, 0, kTestUnitReady);
    struct Case {
        const char* what;
        Bytes wrapper;
    };
    std::vector<Case> cases = {{"signature", good}, {"short", good},  {"long", good},
                               {"lun", good},       {"no cdb", good}, {"cdb of 17", good}};
    cases[0].wrapper[3] = 'X';
    cases[1].wrapper.pop_back();
    // 32 bytes. EpRead cuts to the length asked, so the device must ask for more than 31 to notice
    // the extra byte.
    cases[2].wrapper.push_back(0);
    // LUNs 0 and 1 exist, so 2 is the first one out of range.
    cases[3].wrapper[13] = 2;
    // A command block has 1 to 16 bytes; 0 and 17 are the values just outside.
    cases[4].wrapper[14] = 0;
    cases[5].wrapper[14] = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port_.halted.clear();
        port_.in.clear();
        port_.hostOut.push_back(c.wrapper);
        EXPECT_EQ(drive_->ServeCommand(), Next::kContinue);
        EXPECT_TRUE(port_.in.empty()) << "no status wrapper";
        // The order counts too: the IN pipe is halted before the OUT pipe.
        EXPECT_EQ(port_.halted, (std::vector<int>{port_.Handle(0x81), port_.Handle(0x02)}));

        // Still stalled for a good wrapper, until the host's reset.
        port_.halted.clear();
        port_.hostOut.push_back(good);
        drive_->ServeCommand();
        EXPECT_EQ(port_.halted.size(), 2u);
        // The bulk-only reset request. The port merely records halts, so the command after it
        // shows that the gadget itself has left its stalled state.
        Control(0x21, 0xFF, 0, 0, 0);
        const Exchange e = Command(0, kTestUnitReady, 0, false);
        ASSERT_TRUE(e.status);
        // Byte 12 is the command status: 0 passed, 1 failed, 2 phase error.
        EXPECT_EQ((*e.status)[12], 0);
    }
}

TEST_F(GadgetTest, DataInShorterThanAskedEndsShortAndCountsTheResidue) {
    Attach();
    Configure();
    struct Case {
        const char* what;
        Bytes cdb;
        std::uint32_t length;
        std::size_t sent;
        std::uint8_t status;
    };
    // In the second row 512 of 1024 bytes are sent. They fill a high-speed packet exactly, so only
    // a zero-length packet tells the host that the data ended, and the residue is 1024 - 512 =
    // 512. In the last row the data phase still takes place, empty, with a residue of 16.
    const Case cases[] = {
        {"inquiry of 44 bytes for 96", kInquiry, 96, 44, 0},
        {"one sector for two", Cdb10(0x28, 0, 1), 1024, 512, 0},
        {"one sector for one", Cdb10(0x28, 0, 1), 512, 512, 0},
        {"a failed command", kUnknownOpcode, 16, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange e = Command(0, c.cdb, c.length, true);
        ASSERT_TRUE(e.data);
        ASSERT_TRUE(e.status);
        EXPECT_EQ(e.data->data.size(), c.sent);
        // A short transfer asks for the zero-length packet that ends it when
        // it fills its last packet.
        EXPECT_EQ(e.data->zeroPacket, c.sent < c.length);
        EXPECT_EQ(Le32(*e.status, 8), c.length - c.sent);
        EXPECT_EQ((*e.status)[12], c.status);
    }
}

TEST_F(GadgetTest, RequestSenseAnswersWhatTheFailedCommandOfItsLunLeft) {
    Attach();
    Configure();
    // Returns the sense key, the low four bits of byte 2, with the additional sense code in byte
    // 12. Asking succeeds even when there is nothing to report.
    auto senseKey = [this](std::uint8_t lun) {
        const Exchange e = Command(lun, kRequestSense, 18, true);
        EXPECT_EQ((*e.status)[12], 0);
        return std::pair{e.data->data.at(2) & 0x0F, e.data->data.at(12)};
    };
    // A length of 0 leaves out the data phase, so the failure shows in the status alone.
    EXPECT_EQ((*Command(0, kUnknownOpcode, 0, false).status)[12], 1);
    // LUN 1 is asked first, which also shows that its request does not use up the sense data of
    // LUN 0.
    EXPECT_EQ(senseKey(1), std::pair(0, std::uint8_t{0})) << "another LUN has nothing to tell";
    // Key 5 is an illegal request, and code 0x20 an invalid operation code.
    EXPECT_EQ(senseKey(0), std::pair(5, std::uint8_t{0x20}));
    EXPECT_EQ(senseKey(0), std::pair(0, std::uint8_t{0})) << "told once";

    // Any other command forgets it.
    Command(0, kUnknownOpcode, 0, false);
    Command(0, kTestUnitReady, 0, false);
    EXPECT_EQ(senseKey(0), std::pair(0, std::uint8_t{0}));
}

TEST_F(GadgetTest, EachLunIsItsUnitAndWrittenDataReachesTheDrive) {
    Attach();
    Configure();
    Bytes sector(512);
    // The cast wraps at 256: i = 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(i * 7);
    const Exchange write = Command(1, Cdb10(0x2A, 5, 1), 512, false, sector);
    ASSERT_TRUE(write.status);
    EXPECT_EQ((*write.status)[12], 0);
    EXPECT_EQ(Le32(*write.status, 8), 0u);

    EXPECT_EQ(Command(1, Cdb10(0x28, 5, 1), 512, true).data->data, sector);
    // The same block on the other unit must differ, which shows that the LUN picks the storage.
    EXPECT_NE(Command(0, Cdb10(0x28, 5, 1), 512, true).data->data, sector);
    // The machine sees it on the unit's letter: LUN 1 is slot 1, F:.
    std::uint8_t seen[512];
    // Reads through the platform instead of the gadget, so the data must have reached the
    // machine's drive and not just a buffer in the gadget.
    ASSERT_EQ(simtest::ReadSectors(*platform_, 'F', 5, 1, seen).status, 0);
    EXPECT_EQ(Bytes(seen, seen + 512), sector);
}

TEST_F(GadgetTest, FaultsOfTheMachineReachTheBus) {
    Attach();
    Configure();
    emu::Fault transport;
    transport.kind = emu::Fault::Kind::kTransportError;
    transport.nthCommand = 1;
    InjectFault("GADGET01", transport);
    // The command never reached the drive: the data phase ends empty and the
    // status is a phase error, for the host to reset the device.
    const Exchange failed = Command(0, kInquiry, 96, true);
    ASSERT_TRUE(failed.data);
    EXPECT_TRUE(failed.data->data.empty());
    ASSERT_TRUE(failed.status);
    EXPECT_EQ((*failed.status)[12], 2);
    EXPECT_EQ(Le32(*failed.status, 8), 96u);

    emu::Fault unplug;
    unplug.kind = emu::Fault::Kind::kUnplug;
    unplug.nthCommand = 1;
    InjectFault("GADGET01", unplug);
    // Injecting the fault does not unplug the drive yet; the next command triggers it.
    EXPECT_TRUE(drive_->StillPlugged());
    const Exchange gone = Command(0, kInquiry, 96, true);
    EXPECT_EQ(gone.next, Next::kLeave);
    EXPECT_FALSE(gone.data);
    EXPECT_FALSE(gone.status) << "a drive that left the bus answers nothing";
    EXPECT_FALSE(drive_->StillPlugged());
}

// ---------------------------------------------------------------- the HID identity

TEST_F(GadgetTest, TheSwitchSequenceReachesTheDriveAndBringsItBackAsHid) {
    Attach();
    // Indexes of the string descriptors the host asks for, in this order. Each request is also
    // answered normally, and only the sixth makes the gadget ask to be enumerated again.
    const std::uint8_t sequence[] = {5, 5, 6, 6, 5, 5};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Next next = Control(0x80, 6, 0x0300 | sequence[i], 0x0409, 16);
        ASSERT_EQ(port_.stalls, 0);
        EXPECT_EQ(port_.ep0In.back().data.at(1), 3) << "a string descriptor";
        EXPECT_EQ(next, i < 5 ? Next::kContinue : Next::kReenumerate);
    }

    // Back on the bus: the HID identity with its interrupt pipe and reports.
    Attach();
    ASSERT_TRUE(drive_->HidIdentity());
    const auto device = Descriptor(0x0100, 18);
    // The product ID was 0x5678 before the switch.
    EXPECT_EQ((*device)[10] | (*device)[11] << 8, 0xE678);
    const auto configuration = Descriptor(0x0200, 255);
    EXPECT_EQ((*configuration)[4], 2);
    Configure();
    ASSERT_EQ(port_.enabled.size(), 3u);
    EXPECT_EQ(port_.enabled[2].endpointAddress, 0x83);
    // Transfer type 3 is interrupt.
    EXPECT_EQ(port_.enabled[2].attributes, 3);

    const auto hid = Descriptor(0x2100, 9, 0x81, 1);
    ASSERT_TRUE(hid);
    // Bytes 7 and 8 of the HID descriptor give the length to ask for, and the answer must have
    // exactly that size.
    const auto report = Descriptor(0x2200, (*hid)[7] | (*hid)[8] << 8, 0x81, 1);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->size(), std::size_t((*hid)[7] | (*hid)[8] << 8))
        << "the HID descriptor names the report descriptor's length";
    const auto lengths = platform::linux::ParseReportDescriptor(report->data(), report->size());
    // 64 bytes of report plus one for the ID, which is counted although the reports are not
    // numbered.
    EXPECT_EQ(lengths.input, 65);
    EXPECT_EQ(lengths.output, 65);
    EXPECT_FALSE(lengths.numbered);
}

// Starts each test with the drive already in its HID identity, configured and idle. The identity
// is set in the machine's state before Attach, so the switch sequence is not needed.
class HidGadgetTest : public GadgetTest {
protected:
    void SetUp() override {
        GadgetTest::SetUp();
        std::string error;
        ASSERT_TRUE(machine_->ModifyDrive(
            "GADGET01", [](emu::DriveState& s) { s.hidIdentity = true; }, &error));
        Attach();
        Configure();
        Control(0x21, 0x0A, 0, 1, 0);  // SET_IDLE, as the host's HID driver sends
        ASSERT_EQ(port_.stalls, 0);
    }
    // A layout-1 command report as it travels: without its ID byte.
    Next SendCommand(const Bytes& cdb, std::uint32_t length, int direction) {
        // Spreads the command over the report: its first two bytes at 0 and 1, the rest from 16
        // on. Between them lie the data length, the number of reports, a signature and the
        // direction. The command needs at least two bytes and has room for 50.
        Bytes report(64, 0);
        report[0] = cdb[0];
        report[1] = cdb[1];
        for (int i = 0; i < 4; ++i) report[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        // Rounds up to whole 64-byte reports: 512 gives 575 / 64 = 8, and 0 stays 0.
        const std::uint32_t count = (length + 63) / 64;
        for (int i = 0; i < 4; ++i) report[6 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        std::memcpy(&report[10], "TORM", 4);
        // Without data the direction is sent as 0, whatever the caller passed.
        report[14] = static_cast<std::uint8_t>(length == 0 ? 0 : direction);
        std::copy(cdb.begin() + 2, cdb.end(), report.begin() + 16);
        // Must be queued before Control, since the gadget reads the data stage while it handles
        // the request.
        port_.ep0Out.push_back(report);
        return Control(0x21, 0x09, 0x0200, 1, 64);
    }
    // Empties the gadget's queue of input reports, so a later call returns only what came after
    // this one.
    std::vector<Bytes> Input() {
        std::vector<Bytes> reports;
        Bytes r;
        while (drive_->TakeInput(&r, false)) reports.push_back(r);
        return reports;
    }
};

TEST_F(HidGadgetTest, ACommandReportIsAnsweredWithItsDataAndStatusReports) {
    const Bytes page = {0x06, 0x05, 'I', 'N', 'F', 'O', 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(SendCommand(page, 512, 1), Next::kContinue);
    const auto reports = Input();
    ASSERT_EQ(reports.size(), 9u) << "8 data reports and the status";
    Bytes data;
    // Leaves out the last report, the status. Writing the bound as i + 1 avoids the unsigned wrap
    // of size() - 1.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].size(), 64u) << "without the ID byte";
        data.insert(data.end(), reports[i].begin(), reports[i].end());
    }
    EXPECT_EQ(reports.back().size(), 64u);
    EXPECT_EQ(reports.back()[6], 0) << "status byte 7 of the report, ID counted";

    // The same page as pass-through shows it: the same drive behind both.
    const Exchange e = Command(0, page, 512, true);
    EXPECT_EQ(e.data->data, data);
}

TEST_F(HidGadgetTest, AnswersTheHostNeverFetchedGoWithItsNextReport) {
    const Bytes page = {0x06, 0x05, 'I', 'N', 'F', 'O', 0, 0, 0, 0, 0, 0};
    SendCommand(page, 512, 1);
    // Sent without fetching the nine reports of the first command; if they were kept, ten would
    // come out.
    SendCommand(kTestUnitReady, 0, 2);
    EXPECT_EQ(Input().size(), 1u) << "only the status of the command asked last";
}

TEST_F(HidGadgetTest, TheHidFaultsShapeTheStatusReport) {
    // A silent drive queues no report at all, while a short status is a single report of 3 bytes
    // instead of 64.
    const struct {
        emu::Fault::Kind kind;
        std::size_t reports;
        std::size_t statusLength;
    } cases[] = {
        {emu::Fault::Kind::kHidNoAnswer, 0, 0},
        {emu::Fault::Kind::kHidShortStatus, 1, 3},
    };
    for (const auto& c : cases) {
        emu::Fault fault;
        fault.kind = c.kind;
        fault.nthCommand = 1;
        InjectFault("GADGET01", fault);
        ASSERT_EQ(SendCommand(kTestUnitReady, 0, 2), Next::kContinue);
        const auto reports = Input();
        ASSERT_EQ(reports.size(), c.reports);
        // With no reports there is no back() to look at.
        if (c.reports > 0) {
            EXPECT_EQ(reports.back().size(), c.statusLength);
        }
        // The next command is answered in full.
        SendCommand(kTestUnitReady, 0, 2);
        ASSERT_EQ(Input().size(), 1u);
    }
}

// ---------------------------------------------------------------- the kernel's interface

TEST(RawGadgetPortTest, FailuresSayWhatToDo) {
    // Needs neither the kernel module nor root: the path does not exist, and the message functions
    // are called directly. They take positive errno values, unlike the negative results of the
    // port. Only key words are compared, so the rest of the wording can change.
    std::string error;
    EXPECT_FALSE(
        gadget::RawGadgetPort::Open("/nonexistent/raw-gadget", "dummy_udc.0", true, &error));
    EXPECT_NE(error.find("load raw_gadget"), std::string::npos) << error;
    EXPECT_NE(gadget::OpenFailureText("/dev/raw-gadget", EACCES).find("root"), std::string::npos);
    EXPECT_NE(gadget::BindFailureText("dummy_udc.3", ENODEV).find("load dummy_hcd"),
              std::string::npos);
    EXPECT_NE(gadget::BindFailureText("dummy_udc.0", EBUSY).find("taken"), std::string::npos);
}

}  // namespace
