/*
 * Opens an sg node and sends one SCSI request through it with a blocking ioctl. Execute checks the
 * request, copies it into an sg header and, on success, writes the SCSI status and the byte count
 * back into the same request. ScsiGeneric holds no state, so the caller owns the descriptor and
 * has to close it.
 */
#include "platform/linux/ScsiGeneric.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/SgErrors.h"

namespace platform::linux {

namespace {
// sg refuses CDBs shorter than this; the bytes added are zero.
constexpr std::uint8_t kMinCdb = 6;
}  // namespace

int ScsiGeneric::Open(const std::string& node, std::uint32_t* error) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (error) *error = fd < 0 ? ErrorOfErrno(errno) : 0;
    return fd;
}

std::uint32_t ScsiGeneric::Execute(int fd, ScsiPassThroughRequest& request) {
    auto& sptd = request.sptd;
    if (sptd.DataIn > kNoData || sptd.CdbLength == 0 || sptd.CdbLength > sizeof sptd.Cdb) {
        return kErrorInvalidParameter;
    }
    const std::uint32_t length = sptd.DataIn == kNoData ? 0 : sptd.DataTransferLength;
    if (length != 0 && sptd.DataBuffer == nullptr) return kErrorInvalidParameter;

    // The zeroed buffer supplies the padding: a CDB of 4 bytes goes out as 6, the last two zero.
    std::uint8_t cdb[16] = {};
    std::memcpy(cdb, sptd.Cdb, sptd.CdbLength);
    sg_io_hdr_t hdr{};
    hdr.interface_id = 'S';
    hdr.cmd_len = std::max(sptd.CdbLength, kMinCdb);
    hdr.cmdp = cdb;
    hdr.dxfer_direction = length == 0              ? SG_DXFER_NONE
                          : sptd.DataIn == kDataIn ? SG_DXFER_FROM_DEV
                                                   : SG_DXFER_TO_DEV;
    hdr.dxferp = length == 0 ? nullptr : sptd.DataBuffer;
    hdr.dxfer_len = length;
    hdr.sbp = request.sense;
    hdr.mx_sb_len = static_cast<unsigned char>(
        std::min<std::size_t>(sptd.SenseInfoLength, sizeof request.sense));
    // 30 s becomes 30000 ms; from 4294967 s on the largest value is used, so the product cannot
    // wrap.
    hdr.timeout = sptd.TimeOutValue >= 0xFFFFFFFFu / 1000 ? 0xFFFFFFFFu : sptd.TimeOutValue * 1000;

    if (::ioctl(fd, SG_IO, &hdr) != 0) return ErrorOfErrno(errno);
    // On an error the old ScsiStatus and DataTransferLength stay in the request. A command the
    // device itself rejected still returns 0, so callers must read ScsiStatus too.
    if (const auto error = ErrorOfSgStatus(hdr.host_status, hdr.driver_status)) return error;
    sptd.ScsiStatus = hdr.status;
    const int resid = std::clamp(hdr.resid, 0, static_cast<int>(length));
    sptd.DataTransferLength = length - static_cast<std::uint32_t>(resid);
    return 0;
}

}  // namespace platform::linux
