#include <string>

#include <glog/logging.h>

#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"
#include "LogStrings.h"
#include "StringBuilder.h"
#include "VariablePath.h"

namespace vexlora {

namespace {

// LLDB's error code for an expression that yields no result, such as a call of a void function.
constexpr uint32_t kExpressionProducedNoResult = 0x1001;

// Splits "*pointer@count" (something on both sides of the first '@') into its two expressions.
bool SplitArrayExpression(const std::string& expression, std::string& pointer, std::string& count) {
    if (expression.empty() || expression[0] != '*') {
        return false;
    }
    const size_t at = expression.find('@');
    if (at == std::string::npos || at < 2 || at + 1 >= expression.size()) {
        return false;
    }
    pointer = expression.substr(1, at - 1);
    count = expression.substr(at + 1);
    return true;
}

// LLDB counts an array's elements in 32 bits.
constexpr uint64_t kLargestArrayCount = UINT32_MAX;

// The element count that an integer count value gives, refused when it is zero, negative or
// too large for LLDB.
bool ReadArrayCount(lldb::SBValue count, bool isSigned, uint64_t& size, std::string& error) {
    if (isSigned) {
        const int64_t signedSize = count.GetValueAsSigned(0);
        if (signedSize < 0) {
            error = StringBuilder() << "Requested array of negative size: " << signedSize;
            return false;
        }
        size = static_cast<uint64_t>(signedSize);
    } else {
        size = count.GetValueAsUnsigned(0);
    }
    if (size == 0) {
        error = "Requested array of zero size";
        return false;
    }
    if (size > kLargestArrayCount) {
        error = StringBuilder() << "Requested array of too large size: " << size << " (at most "
                                << kLargestArrayCount << " elements)";
        return false;
    }
    return true;
}

// The value a name denotes where C++ looks it up inside the frame's function: the local of the
// innermost block that declares it, else a member of the object a method runs on (its bases
// included). Names of namespace and file scope, static members among them, are left to the
// parser, which finds them as C++ does; so is a name the frame does not know.
lldb::SBValue FindNameInFrame(lldb::SBFrame& frame, const std::string& name,
                              lldb::DynamicValueType dynamic) {
    lldb::SBValue local = frame.FindVariable(name.c_str(), dynamic);
    if (local.IsValid()) {
        return local;
    }
    // Members are looked up in the method's own class, whatever the object's dynamic type.
    lldb::SBValue self = frame.FindVariable("this", lldb::eNoDynamicValues);
    if (!self.IsValid() || !self.GetType().IsPointerType()) {
        return lldb::SBValue();
    }
    return self.GetNonSyntheticValue().Dereference().GetChildMemberWithName(name.c_str(), dynamic);
}

bool IsAggregate(lldb::SBType type) {
    const uint32_t typeClass = type.GetCanonicalType().GetTypeClass();
    return (typeClass & (lldb::eTypeClassClass | lldb::eTypeClassStruct | lldb::eTypeClassUnion)) !=
           0;
}

// The value of one step from `value`, or an invalid value where C++ would mean something else
// (operator[] and operator-> of a library type) or the step cannot be taken. Indexes and arrows
// apply to built-in arrays and pointers only. The step is chosen by the type alone: reading a
// library container through its formatter first makes LLDB's parser lose its operators. As in
// C++, the static type decides, not the dynamic one.
lldb::SBValue TakeStep(lldb::SBValue value, const PathStep& step, lldb::DynamicValueType dynamic) {
    lldb::SBValue raw = value.GetStaticValue().GetNonSyntheticValue();
    lldb::SBType type = raw.GetType().GetCanonicalType();
    if (type.IsReferenceType()) {
        raw = raw.Dereference();
        type = raw.GetType().GetCanonicalType();
    }
    switch (step.kind) {
        case PathStep::Member:
            return IsAggregate(type) ? raw.GetChildMemberWithName(step.name.c_str(), dynamic)
                                     : lldb::SBValue();
        case PathStep::PointerMember:
            return type.IsPointerType() && IsAggregate(type.GetPointeeType())
                       ? raw.Dereference().GetChildMemberWithName(step.name.c_str(), dynamic)
                       : lldb::SBValue();
        case PathStep::Index:
            break;
    }
    if (type.IsArrayType()) {
        return raw.GetChildAtIndex(step.index, dynamic, false);
    }
    if (!type.IsPointerType() || raw.GetError().Fail()) {
        return lldb::SBValue();
    }
    // p[i] is *(p + i); the children of a pointer are those of what it points to.
    lldb::SBType declared = raw.GetType();
    lldb::SBType element = (declared.IsPointerType() ? declared : type).GetPointeeType();
    const uint64_t size = element.GetByteSize();
    if (size == 0) {
        return lldb::SBValue();
    }
    const uint64_t address = raw.GetValueAsUnsigned(0) + step.index * size;
    const std::string name = "[" + std::to_string(step.index) + "]";
    return raw.CreateValueFromAddress(name.c_str(), address, element);
}

// A plain variable path is read the way the frame reads its variables, with dynamic types and
// synthetic children: LLDB's expression parser has crashed on some such values (an empty
// optional, a null unique_ptr) and reads others worse (references lose their type, dynamic
// types are sliced). The path is taken only where it means what the expression means; else,
// and when a step fails, the expression parser answers.
lldb::SBValue EvaluateInFrame(lldb::SBFrame& frame, const std::string& expression,
                              const lldb::SBExpressionOptions& options,
                              lldb::DynamicValueType dynamic) {
    VariablePath path;
    if (ParseVariablePath(expression, path)) {
        lldb::SBValue value = FindNameInFrame(frame, path.name, dynamic);
        for (size_t index = 0; index < path.steps.size() && value.IsValid(); ++index) {
            value = TakeStep(value, path.steps[index], dynamic);
        }
        if (value.IsValid() && path.dereference) {
            lldb::SBValue raw = value.GetStaticValue().GetNonSyntheticValue();
            value = raw.GetType().GetCanonicalType().IsPointerType() && raw.GetError().Success()
                        ? raw.Dereference()
                        : lldb::SBValue();
        }
        // A bare name is the frame's answer even when the frame cannot read it (optimised out);
        // a step that fails is the parser's to explain.
        const bool bareName = path.steps.empty() && !path.dereference;
        if (value.IsValid() && (bareName || value.GetError().Success())) {
            value.SetPreferDynamicValue(dynamic);
            value.SetPreferSyntheticValue(true);
            return value;
        }
    }
    lldb::SBValue result = frame.EvaluateExpression(expression.c_str(), options);
    // A register is read into LLDB's scratch memory, whose address is no address of the program:
    // the result keeps its data but lies nowhere.
    std::string dollarName;
    if (ParseDollarPath(expression, dollarName) &&
        frame.FindRegister(dollarName.c_str()).IsValid()) {
        lldb::SBValue read = result.GetNonSyntheticValue();
        if (read.GetError().Success()) {
            lldb::SBData data = read.GetData();
            return read.CreateValueFromData(TextOrEmpty(read.GetName()), data, read.GetType());
        }
    }
    return result;
}

}  // namespace

lldb::SBExpressionOptions DebugSession::GetEvaluationOptions(lldb::LanguageType language) const {
    lldb::SBExpressionOptions options;
    options.SetTryAllThreads(true);
    options.SetUnwindOnError(true);
    options.SetCoerceResultToId(false);
    options.SetFetchDynamicValue(dynamicValueType);
    options.SetIgnoreBreakpoints(true);
    options.SetLanguage(language);
    options.SetTimeoutInMicroSeconds(0);  // no time limit
    options.SetAutoApplyFixIts(false);
    return options;
}

bool DebugSession::EvaluateExpression(const std::string& expression, unsigned int thread_id,
                                      unsigned int frame_index, Language language, bool& has_value,
                                      LLDBValue& value, std::string& error) {
    lldb::SBProcess currentProcess = CurrentProcess();
    lldb::SBFrame frame;
    if (!GetThreadFrame(currentProcess, thread_id, frame_index, frame, error)) {
        return false;
    }
    // The model numbers languages as LLDB does.
    const lldb::SBExpressionOptions options =
        GetEvaluationOptions(static_cast<lldb::LanguageType>(language));

    std::string pointerExpression;
    std::string countExpression;
    if (SplitArrayExpression(expression, pointerExpression, countExpression)) {
        return EvaluateAsArray(pointerExpression, countExpression, frame, options, has_value, value,
                               error);
    }

    lldb::SBValue result = EvaluateInFrame(frame, expression, options, dynamicValueType);
    VLOG(1) << "Expression: " << expression << " Value: " << make_log_string(result.GetValue());
    lldb::SBValue nonSynthetic = result.GetNonSyntheticValue();
    const lldb::SBError resultError = nonSynthetic.GetError();
    has_value = false;
    if (resultError.Success()) {
        KnownValueFacts known;
        known.readsWithoutError = true;
        ConvertValueLLDB2IR(nonSynthetic, StoreValue(result), &value, known);
        has_value = true;
        return true;
    }
    if (resultError.GetError() == kExpressionProducedNoResult) {
        return true;
    }
    TakeErrorText(resultError, error);
    return false;
}

bool DebugSession::EvaluateAsArray(const std::string& pointer_expression,
                                   const std::string& count_expression, lldb::SBFrame frame,
                                   const lldb::SBExpressionOptions& options, bool& has_value,
                                   LLDBValue& value, std::string& error) {
    lldb::SBValue count =
        frame.EvaluateExpression(count_expression.c_str(), options).GetNonSyntheticValue();
    const lldb::SBError countError = count.GetError();
    if (!countError.Success()) {
        TakeErrorText(countError, error);
        return false;
    }
    lldb::SBType countType = count.GetType();
    while (countType.IsTypedefType()) {
        countType = countType.GetTypedefedType();
    }
    if (countType.GetTypeClass() != lldb::eTypeClassBuiltin ||
        (countType.GetTypeFlags() & lldb::eTypeIsInteger) == 0) {
        error = "Requested array of non-integer size";
        return false;
    }
    uint64_t size = 0;
    if (!ReadArrayCount(count, (countType.GetTypeFlags() & lldb::eTypeIsSigned) != 0, size,
                        error)) {
        return false;
    }

    lldb::SBValue pointer =
        frame.EvaluateExpression(pointer_expression.c_str(), options).GetNonSyntheticValue();
    has_value = false;
    const lldb::SBError pointerError = pointer.GetError();
    if (!pointerError.Success()) {
        if (pointerError.GetError() == kExpressionProducedNoResult) {
            return true;
        }
        TakeErrorText(pointerError, error);
        return false;
    }

    const lldb::SBType arrayPointerType =
        pointer.GetType().GetPointeeType().GetArrayType(size).GetPointerType();
    lldb::SBValue array = pointer.Cast(arrayPointerType).Dereference();
    if (!array.IsValid()) {
        TakeErrorText(array.GetError(), error);
        return false;
    }
    ConvertValueLLDB2IR(array.GetNonSyntheticValue(), StoreValue(array), &value);
    has_value = true;
    return true;
}

}  // namespace vexlora
