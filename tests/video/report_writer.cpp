// Reports COUNT videos through this process's own controller, with the task identifier TAG
// and the request texts "GET /TAG/0" and on: one more browser process writing into the ring.
#include <cstdlib>
#include <string>

#include "entry/tesmo_factory.h"
#include "http/connection_record.h"
#include "video/report.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string tag = argv[1];
  const int count = std::atoi(argv[2]);
  TesmoFactory::instance().taskId = tag;
  ConnectionRecord record(1);
  for (int i = 0; i < count; ++i) {
    record.requestText = "GET /" + tag + "/" + std::to_string(i);
    ReportVideo(&record);
  }
  return 0;
}
