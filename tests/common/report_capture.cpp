#include "report_capture.h"

#include "channel/video_channel.h"
#include "support/uuid.h"
#include "video/report.h"

ReportCapture::ReportCapture(const std::string& taskId)
    : taskId(taskId),
      suffix("tesmo_capture_" + NewUuidText()),
      ring(zublib::channel::kVideoCapacity, suffix.c_str()),
      notify(false, ("tesmo_capture_notify_" + suffix).c_str()),
      probe(suffix) {
  ConnectReports({&this->taskId, &ring, &notify});
}

ReportCapture::~ReportCapture() { ConnectReports({}); }
