// The registered drive functions: the local volumes, and the capacity, free and
// used space of the volume that holds a path. Nothing on disk is changed.
#include "PluginFunctions/PluginFunctions.h"
#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "fileops/PathParameters.h"
#include "info/DriveNames.h"
#include "platform/desktop/Volumes.h"
#include "platform/items/FileManager.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kDriveSizeFailure = "Unable to get Drive Size";

// The drive text as given when anything stands there, else its volume form; both
// are always tested. No type test: any existing path names its volume.
std::optional<std::string> resolveDrivePath(const std::string& drive) {
    const std::string volume = volumeForm(drive);
    const bool givenExists = platform::fileExists(drive);
    const bool volumeExists = platform::fileExists(volume);
    if (givenExists) return drive;
    if (volumeExists) return volume;
    return std::nullopt;
}

enum class Measure { Capacity, Free, Used };

// The whole of a measuring function: the drive text, found as given or in its
// volume form, then one reading of its volume.
fmx::errcode answerDriveMeasure(const fmx::DataVect& args, Measure measure, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);
    const auto drive = readPathParameter(args, 1, ErrorNumber::MissingDriveName, result);
    if (!drive) return 0;
    const auto drivePath = resolveDrivePath(*drive);
    if (!drivePath) return setErrorResult(ErrorNumber::DriveDoesNotExist, result);
    const platform::Result<platform::FileSystemCapacity> reading = platform::fileSystemCapacity(*drivePath);
    if (!reading.ok()) return setErrorResult(ErrorNumber::UnableToComplete, result, kDriveSizeFailure);
    const platform::FileSystemCapacity& measures = *reading;
    switch (measure) {
    case Measure::Capacity:
        setNumberResult(result, static_cast<double>(measures.capacity));
        break;
    case Measure::Free:
        setNumberResult(result, static_cast<double>(measures.available));
        break;
    case Measure::Used:
        // One reading for both, so that used and free add up to the capacity.
        setNumberResult(result, static_cast<double>(measures.capacity - measures.available));
        break;
    }
    return 0;
}

} // namespace

fmx::errcode ZORV_GetDrives(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 0) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);
    const auto names = driveNameList();
    if (!names) return setErrorResult(ErrorNumber::UnableToComplete, result, "Unable to determine drives");
    setTextResult(result, *names);
    return 0;
}

fmx::errcode ZORV_GetDriveSize(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerDriveMeasure(args, Measure::Capacity, result);
}

fmx::errcode ZORV_GetDriveSizeFree(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerDriveMeasure(args, Measure::Free, result);
}

fmx::errcode ZORV_GetDriveSizeUsed(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerDriveMeasure(args, Measure::Used, result);
}
