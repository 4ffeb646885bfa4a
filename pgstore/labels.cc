// The log's title and labels: kept in the database's version row, given
// to the programs as the bytes of the Q7FNAMES.CFG they would read.
#include "pgstore/pgstore.h"

namespace vortan::pgstore {

Labels LabelsOfConfig(std::string_view configBytes) {
  logrec::LogConfig config;
  logrec::ReadConfigText(configBytes, config);
  Labels labels;
  labels.title = config.ConfigTitle;
  for (std::size_t i = 0; i < labels.labels.size(); ++i) labels.labels[i] = config.FieldLabels[i];
  return labels;
}

std::string ConfigOfLabels(const Labels& labels) {
  std::string bytes = labels.title + "\r\n";
  for (const std::string& label : labels.labels) bytes += label + "\r\n";
  return bytes;
}

}  // namespace vortan::pgstore
