// The task file: an XML record of every segment beside the download, so that a later run
// resumes where this one stopped.
#include <tinyxml2.h>

#include <cstring>

#include "download/header_text.h"
#include "download/task_manager.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/open_file.h"

namespace {

// Large enough for the task file of the largest accepted download, small enough that a
// hostile file cannot exhaust memory while it is parsed.
constexpr std::int64_t kMaxTaskFileBytes = 64LL * 1024 * 1024;

void pushElement(tinyxml2::XMLPrinter& printer, const char* name, std::int64_t value) {
  printer.OpenElement(name);
  printer.PushText(static_cast<int64_t>(value));
  printer.CloseElement();
}

// PushText escapes markup characters, so a URL with "&" survives the round trip. An empty value
// still gets its element, which readTask turns back into an empty string.
void pushElement(tinyxml2::XMLPrinter& printer, const char* name, const std::string& value) {
  printer.OpenElement(name);
  printer.PushText(value.c_str());
  printer.CloseElement();
}

// A missing or non-numeric text leaves the field as it was, so callers set the default before the
// call.
void readInt64(const tinyxml2::XMLElement* element, std::int64_t& field) {
  int64_t value = 0;
  if (element->QueryInt64Text(&value) == tinyxml2::XML_SUCCESS) field = value;
}

void readInt32(const tinyxml2::XMLElement* element, std::int32_t& field) {
  int value = 0;
  if (element->QueryIntText(&value) == tinyxml2::XML_SUCCESS) field = value;
}

// Builds one task from its child elements in any order; of duplicates, the last that parses wins.
// Nothing is range-checked here: loadDownloadTask runs checkTasks on the result before any of it
// is used.
std::unique_ptr<DownloadTask> readTask(const tinyxml2::XMLElement* taskElement) {
  auto task = std::make_unique<DownloadTask>();
  // The task holds these two as atomics, which the readers' plain references cannot bind to, so
  // they are parsed into locals and stored at the end.
  std::int64_t downloaded = 0;
  std::int32_t status = 0;
  for (const auto* child = taskElement->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    const char* name = child->Name();
    if (std::strcmp(name, "StartPos") == 0) {
      readInt64(child, task->StartPos);
    } else if (std::strcmp(name, "EndPos") == 0) {
      readInt64(child, task->EndPos);
    } else if (std::strcmp(name, "DownloadedPos") == 0) {
      readInt64(child, downloaded);
    } else if (std::strcmp(name, "RemotePath") == 0) {
      // GetText returns null for an element without text, and a std::string must not be assigned
      // from null.
      task->RemotePath = child->GetText() ? child->GetText() : "";
    } else if (std::strcmp(name, "LocalPath") == 0) {
      task->LocalPath = child->GetText() ? child->GetText() : "";
    } else if (std::strcmp(name, "TaskStatus") == 0) {
      readInt32(child, status);
    } else if (std::strcmp(name, "TaskId") == 0) {
      readInt32(child, task->TaskId);
    }
    // RequestTimes starts afresh in every run; other names are ignored.
  }
  task->DownloadedPos = downloaded;
  task->TaskStatus = status;
  task->RequestTimes = 0;
  return task;
}

}  // namespace

bool CDownloadTaskManager::taskFileExists() const {
  return platform::canOpenForReading(taskFilePath_);
}

// Each position and status is loaded on its own, so tasks can be captured at slightly different
// moments. That does no harm as long as the flush comes after the whole snapshot.
std::string CDownloadTaskManager::taskFileText() const {
  tinyxml2::XMLPrinter printer;
  printer.OpenElement("TaskInfo");
  // An attribute, so that task files of earlier versions (without it) still read the same.
  if (!validator_.empty()) printer.PushAttribute("Validator", validator_.c_str());
  pushElement(printer, "TasksCount", static_cast<std::int64_t>(TasksCount));
  // Comes before the tasks because readTaskFileText copies the length into each task as it meets
  // it.
  pushElement(printer, "ContentLength", ContentLength);
  pushElement(printer, "DownloadTime", DownloadTime);
  for (const auto& task : allTasks) {
    printer.OpenElement("Task");
    pushElement(printer, "StartPos", task->StartPos);
    pushElement(printer, "EndPos", task->EndPos);
    pushElement(printer, "DownloadedPos", task->DownloadedPos.load());
    pushElement(printer, "RemotePath", task->RemotePath);
    pushElement(printer, "LocalPath", task->LocalPath);
    pushElement(printer, "TaskStatus", static_cast<std::int64_t>(task->TaskStatus.load()));
    pushElement(printer, "TaskId", static_cast<std::int64_t>(task->TaskId));
    pushElement(printer, "RequestTimes", static_cast<std::int64_t>(task->RequestTimes.load()));
    printer.CloseElement();
  }
  printer.CloseElement();
  // CStrSize counts the terminating null, which must not end up in the file.
  return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

// The argument is complete before writeTaskFileText runs the barrier. In the opposite order, bytes
// written between flush and snapshot would be claimed without having been flushed. TaskFileSaver
// uses the same two halves but runs the second on its own thread.
bool CDownloadTaskManager::saveTaskFile() {
  // Snapshot first, then flush the download file: every byte the snapshot claims was
  // written before the flush began.
  return writeTaskFileText(taskFileText());
}

// Checks the failure latch before anything else, so after one failed save neither the barrier nor
// the write is tried again. Without a barrier set, the text is written straight away.
bool CDownloadTaskManager::writeTaskFileText(const std::string& text) {
  if (saveFailed_.load()) return false;
  if (saveBarrier_ && !saveBarrier_()) {
    saveFailed_ = true;
    WLOG << " [Error]: download file not flushed to disk; task file kept as it was";
    return false;
  }
  if (!platform::writeFileAtomically(taskFilePath_, text)) {
    saveFailed_ = true;
    WLOG << " [Error]: task file not written: " << taskFilePath_;
    return false;
  }
  return true;
}

// Returns true whatever happens, so the result says nothing about the content. A failed read or
// parse on a fresh manager leaves ContentLength at 0, and checkTasks then refuses it.
bool CDownloadTaskManager::readTaskFile() {
  std::string text;
  if (!platform::readWholeFile(taskFilePath_, text, kMaxTaskFileBytes)) return true;
  readTaskFileText(text);
  return true;
}

// Applies values as it meets them and adds to the tasks already held, so it expects an empty
// manager. After false, some fields may already be set; loadDownloadTask clears them with
// resetTasks.
bool CDownloadTaskManager::readTaskFileText(const std::string& text) {
  tinyxml2::XMLDocument document;
  if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* root = document.FirstChildElement();
  if (root == nullptr) return false;
  if (const char* validator = root->Attribute("Validator")) {
    // An unusable value is dropped, since the validator is later sent in a request header. An
    // empty validator_ makes checkTasks skip the comparison.
    if (headertext::isUsableValidator(validator)) validator_ = validator;
  }
  std::int64_t taskElements = 0;
  for (const auto* child = root->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    const char* name = child->Name();
    if (std::strcmp(name, "TasksCount") == 0) {
      readInt32(child, TasksCount);
    } else if (std::strcmp(name, "ContentLength") == 0) {
      readInt64(child, ContentLength);
    } else if (std::strcmp(name, "DownloadTime") == 0) {
      readInt64(child, DownloadTime);
    } else if (std::strcmp(name, "Task") == 0) {
      // Counted before the comparison: exactly kMaxTaskCount tasks are accepted, and one more
      // discards them all.
      if (++taskElements > kMaxTaskCount) {
        // More segments than any accepted download has: not ours to trust.
        clearTasks();
        return false;
      }
      auto task = readTask(child);
      // readTask does not read a length, so the file-wide one fills the gap.
      if (task->ContentLength == 0 && ContentLength != 0) task->ContentLength = ContentLength;
      // A task saved as running by an interrupted run goes to the pending list, since only
      // finished ones count as taken, and so it is fetched again.
      addTask(std::move(task));
    }
  }
  return true;
}
