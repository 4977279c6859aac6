#include <string>
#include <vector>

#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBEnvironment.h"
#include "LLDBResults.h"

namespace vexlora {

namespace {

// Where a frame stands: its line entry's file and line, read once for all its variables.
struct FrameLocation {
    explicit FrameLocation(const lldb::SBLineEntry& lineEntry)
        : fileName(TextOrEmpty(lineEntry.GetFileSpec().GetFilename())),
          directory(TextOrEmpty(lineEntry.GetFileSpec().GetDirectory())),
          line(lineEntry.GetLine()) {}

    bool IsInFile(const lldb::SBFileSpec& file) const {
        return fileName == TextOrEmpty(file.GetFilename()) &&
               directory == TextOrEmpty(file.GetDirectory());
    }

    const std::string fileName;
    const std::string directory;
    const uint32_t line;
};

// Whether a variable of the frame at frameLine is listed. With filtering, a variable of the
// frame's own file other than an argument shows only once the frame has passed its
// declaration, and the globals and statics of other files are hidden.
bool IsVariableShown(lldb::SBValue& variable, const FrameLocation& frameLine, bool statics,
                     bool globals, bool filtering) {
    const lldb::ValueType kind = variable.GetValueType();
    const bool isStatic = kind == lldb::eValueTypeVariableStatic;
    const bool isGlobal = kind == lldb::eValueTypeVariableGlobal;
    if ((isStatic && !statics) || (isGlobal && !globals)) {
        return false;
    }
    if (!filtering) {
        return true;
    }
    lldb::SBDeclaration declaration = variable.GetDeclaration();
    if (!declaration.IsValid()) {
        return true;
    }
    if (frameLine.IsInFile(declaration.GetFileSpec())) {
        // Arguments hold their values from the function's entry on, also on the line that
        // declares them.
        return kind == lldb::eValueTypeVariableArgument || declaration.GetLine() < frameLine.line;
    }
    return !isStatic && !isGlobal;
}

}  // namespace

bool DebugSession::GetVars(std::vector<LLDBValue>& values, std::string& error,
                           unsigned int thread_id, unsigned int frame_index, bool statics,
                           bool globals) {
    lldb::SBProcess currentProcess;
    if (!GetExistingProcess(currentProcess, error)) {
        return false;
    }
    lldb::SBFrame frame;
    if (!GetThreadFrame(currentProcess, thread_id, frame_index, frame, error)) {
        return false;
    }
    // The variables are made through LLDB's formatters, many of them written in Python.
    keep_script_thread_state();
    // LLDB gives globals and statics together; which of them are shown is sorted out below.
    lldb::SBValueList variables =
        frame.GetVariables(true, true, statics || globals, true, dynamicValueType);
    const FrameLocation frameLine(frame.GetLineEntry());
    const bool filtering = valuesFilteringEnabled;
    ValueConverter converter;
    for (uint32_t index = 0; index < variables.GetSize(); ++index) {
        lldb::SBValue variable = variables.GetValueAtIndex(index);
        lldb::SBValue nonSynthetic = variable.GetNonSyntheticValue();
        // A dynamic value takes its kind, declaration and name from its static one; the static
        // form reads them without a search for a dynamic type.
        lldb::SBValue staticForm = nonSynthetic.GetStaticValue();
        if (!IsVariableShown(staticForm, frameLine, statics, globals, filtering)) {
            continue;
        }
        KnownValueFacts known;
        known.name = staticForm.GetName();
        known.staticForm = &staticForm;
        if (known.name == nullptr) {
            continue;
        }
        values.emplace_back();
        LLDBValue& record = values.back();
        record.set_id(StoreValue(variable, converter.Convert(nonSynthetic, 0, &record, known)));
    }
    return true;
}

}  // namespace vexlora
