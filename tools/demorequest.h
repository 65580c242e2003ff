// What the demo's sample job asks for and what came of it, shared by the
// demo's hosts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GAttributeComposite;
class GCommand;

namespace demo {

// What the sample job asks for.
struct JobRequest {
  std::string printerName = "ColourLaser 5500";
  std::string driverName = "Quvantis ColourLaser 5500 Series PCL XL";
  std::u16string portName = u"FILE:";
  std::u16string documentName = u"Quarterly report";
  std::string owner = "alice";
  std::string machine = "FINANCE-PC";
  uint32_t jobId = 7;
  int16_t copies = 2;
  int16_t duplex = 2;     // dmDuplex: 2 vertical, long edge on portrait pages
  int16_t paperCode = 9;  // dmPaperSize: A4
  int pages = 3;
  // The graphic commands of a page (by page index), drawn between its start
  // and its end; the host takes them over.
  std::function<std::vector<GCommand*>(int)> pageGraphics;
  // The job file's name in the output directory.
  std::string fileName = "sample-job.pxl";
  // Choices of the DEVMODE's private part (booklet, pages per sheet, ...),
  // made on the job settings of the defaults before the job starts.
  std::function<void(GAttributeComposite*)> settings;
  // Printed from the application's side: the interface library initialises
  // the printer and sees the device context's document events (its page-end
  // overlay reaches the printer).
  bool application = false;
  // Each page as the engine itself renders it, written beside the job file
  // (<job file without extension>-page<N>.png). A caller that reads only the
  // job's bytes leaves it off: the engine's rendering of a 600 dpi page costs
  // far more than the job.
  bool pictures = true;
};

// What came of it.
struct JobReport {
  bool ok = false;
  std::string error;
  std::string path;            // the job file
  std::vector<uint8_t> bytes;  // its contents
  // The job settings as the DEVMODE gave them: copies, duplex, paper key.
  int16_t copies = 0;
  int16_t duplex = 0;
  int16_t paperKey = 0;
  int16_t collate = 0;
};

}  // namespace demo
