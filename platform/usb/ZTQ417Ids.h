// The USB identifiers and identity strings of the ZT-Q417, in one place for the data
// source, the virtual scanner and the application.
//
// The vendor and product identifiers are configuration values (a data source
// configuration file may replace them, see UsbConfig.h); the defaults below are the
// project's own choice: pid.codes' shared vendor id with one of its test product ids.
#pragma once

#include <cstdint>

namespace ztq::ids {

inline constexpr std::uint16_t kUsbVendorId = 0x1209;
inline constexpr std::uint16_t kUsbProductId = 0x0417;

// INQUIRY answers. The vendor field is eight characters, two of them trailing blanks.
inline constexpr char kInquiryVendor[] = "HALVOR  ";
inline constexpr char kInquiryProduct[] = "ZT-Q417         ";  // 16 characters
inline constexpr char kInquiryRevision[] = "1.00";             // 4 characters
inline constexpr std::uint8_t kInquiryDeviceType = 6;          // peripheral device type

// The data source's TWAIN identity and the maker's name a client must show to be
// treated as the scanning application.
inline constexpr char kManufacturer[] = "Halvor Systems";
// The data source's own Manufacturer: the maker's notice, 32 characters.
inline constexpr char kDSManufacturer[] = "Copyright (C) HALVOR SYSTEMS Co.";
static_assert(sizeof(kDSManufacturer) == 33);
inline constexpr char kDSVersionInfo[] = "1.0";
inline constexpr char kDSProductFamily[] = "Halvor ZT-Q417 Driver";
inline constexpr char kDSProductName[] = "Halvor ZT-Q417 TWAIN";
inline constexpr char kDSBundleIdentifier[] = "com.halvorSystems.ztQ417";

}  // namespace ztq::ids
