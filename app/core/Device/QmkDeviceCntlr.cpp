#include "QmkDeviceCntlr.h"

namespace qmk {

QmkDeviceCntlr::QmkDeviceCntlr(const VU_TWAINManager& manager)
    : mTWAINHandler(std::make_unique<VU_TWAINHandler>(
          VU_TWAINHandler::kManufacturer, VU_TWAINHandler::kProductFamily, VU_TWAINHandler::kProductName,
          VU_TWAINHandler::kVersionInfo, manager)) {}

QmkDeviceCntlr::~QmkDeviceCntlr() = default;

}  // namespace qmk
