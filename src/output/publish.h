// Giving a written output file its name: the last step of every writer.
#pragma once

#include <string>

#include "core/messages.h"
#include "core/reporting.h"
#include "io/output_file.h"

namespace miroha {

// Publishes a completely written file under its name, with the entry's time
// (optional) as its modification time, shows where it went when that changed
// and counts it; the listener is told it was written as `kind`, from the
// entry `status` names now. False with `noNameError` recorded when every candidate was
// taken meanwhile, or `failedError` with the path as its argument when the
// system refused.
//
// A file whose publication is deferred (OutputFile::deferredTo) is published
// when its events are delivered (at once when nothing is waiting before it); it counts as published here, and a failure
// then gives its log line there, with the name that is current now.
// `publishedPath` (optional) receives the full internal path the file went
// to; for a deferred one, the name it was given at creation (which it keeps
// unless another process takes it first).
bool publishWritten(OutputFilePtr output, WrittenKind kind, const FileTime* time,
                    ProgressSink* sink, StatusContext* status, MessageId noNameError,
                    MessageId failedError, std::string* publishedPath = nullptr);

// Drops a file whose writing failed (OutputFile::abandon), so that nothing
// incomplete ever gets a name, and returns the name it would have had, for
// the message that names it. A file whose publication is deferred is
// abandoned in its turn when its events are delivered (its name is settled
// then, in walk order); the name returned is the one it was given at
// creation, which a log line recorded after this names as it is settled
// then (RecordedEvents::chooseArgumentLater).
std::string abandonOutput(OutputFilePtr output);

}  // namespace miroha
