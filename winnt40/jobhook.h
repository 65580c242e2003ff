// The job-hook library: an optional companion module told of job starts,
// page ends and job ends while an application prints.
//
// The module is named, never searched for: it loads only from the driver's
// module directory (an absolute path built from a plain file name), so a
// file of that name beside a document or on a search path is never run. A
// module without its end entries or without a begin entry is not kept, and a
// begin that answers no job drops the module for the rest of the document.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class GDriverContext;
class GAttributeComposite;
struct DocInfoW;

class GJobHookModule {
 public:
  static constexpr char16_t kDefaultName[] = u"lormet32.dll";
  static constexpr size_t kJobRecordSize = 28;
  static constexpr size_t kPageRecordSize = 16;
  using JobRecord = std::array<uint8_t, kJobRecordSize>;

  using BeginJobExEntry = uint32_t (*)(const char16_t* application, const char16_t* document,
                                       const char16_t* printer, const char16_t* output, const char16_t* output2,
                                       const uint8_t* jobRecord);
  using BeginJobEntry = uint32_t (*)(const char16_t* document, const char16_t* output, const char16_t* output2,
                                     const uint8_t* jobRecord);
  using EndPageEntry = int32_t (*)(uint32_t job, const uint8_t* pageRecord);
  using EndJobEntry = int32_t (*)(uint32_t job, int32_t abort);

  explicit GJobHookModule(std::u16string fileName = kDefaultName);
  GJobHookModule(const GJobHookModule& other);
  GJobHookModule& operator=(const GJobHookModule& other);
  ~GJobHookModule();
  bool operator==(const GJobHookModule& other) const { return fileName_ == other.fileName_; }

  int32_t Load();
  int32_t BeginJob(const char16_t* application, const char16_t* document, const char16_t* printer,
                   const char16_t* output, const char16_t* output2, const JobRecord& record);
  int32_t EndPage();
  int32_t EndJob(int32_t abort);
  int32_t Unload();

  bool IsLoaded() const { return module_ != nullptr; }
  uint32_t Job() const { return job_; }
  const std::u16string& FileName() const { return fileName_; }

 private:
  void* module_ = nullptr;
  uint32_t job_ = 0;
  std::u16string fileName_;
  BeginJobEntry beginJob_ = nullptr;
  BeginJobExEntry beginJobEx_ = nullptr;
  EndPageEntry endPage_ = nullptr;
  EndJobEntry endJob_ = nullptr;
};

class GJobHookFrontEnd {
 public:
  GJobHookFrontEnd() = default;
  GJobHookFrontEnd(const GJobHookFrontEnd&) = delete;
  GJobHookFrontEnd& operator=(const GJobHookFrontEnd&) = delete;
  ~GJobHookFrontEnd();

  void BeginJob(GDriverContext* context, GAttributeComposite* settings, const DocInfoW* document);
  void EndPage(GDriverContext* context, const DocInfoW* document);
  void EndJob(GDriverContext* context, const DocInfoW* document);
  void AbortJob(GDriverContext* context, const DocInfoW* document);

  // The job record of a document with these settings.
  static GJobHookModule::JobRecord MakeJobRecord(GDriverContext* context, GAttributeComposite* settings);
  GJobHookModule* Module() const { return module_; }

 private:
  void Finish(int32_t abort);

  GJobHookModule* module_ = nullptr;
};
