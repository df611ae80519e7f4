// The system print service's job list as qrnnetd lists it, against a stand-in
// for libcups defined here: this program's own cupsGetJobs2, cupsFreeJobs,
// cupsGetDests2 and cupsFreeDests take the place of the library's, so that a
// list of any length can be served and its release checked.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netd/netd.h"

namespace {
int g_jobs_to_list = 0;
int g_jobs_freed = -1;
}  // namespace

extern "C" int cupsGetJobs2(http_t*, cups_job_t** jobs, const char*, int, int) {
  auto* list = static_cast<cups_job_t*>(std::calloc(static_cast<size_t>(g_jobs_to_list) + 1, sizeof(cups_job_t)));
  for (int i = 0; i < g_jobs_to_list; ++i) {
    list[i].id = i + 1;
    list[i].dest = strdup("q");
    list[i].title = strdup("job");
    list[i].user = strdup("me");
    list[i].state = IPP_JSTATE_PENDING;
  }
  *jobs = list;
  return g_jobs_to_list;
}

extern "C" void cupsFreeJobs(int num_jobs, cups_job_t* jobs) {
  g_jobs_freed = num_jobs;
  for (int i = 0; i < num_jobs; ++i) {
    std::free(const_cast<char*>(jobs[i].dest));
    std::free(const_cast<char*>(jobs[i].title));
    std::free(const_cast<char*>(jobs[i].user));
  }
  std::free(jobs);
}

extern "C" int cupsGetDests2(http_t*, cups_dest_t** dests) {
  *dests = nullptr;
  return 0;
}

extern "C" void cupsFreeDests(int, cups_dest_t*) {}

namespace {

TEST(SystemJobs, EveryListedJobIsFreedBeyondTheListingLimit) {
  const struct {
    int jobs;
    size_t listed;
  } cases[] = {
      {1, 1},
      {QRN_SYSTEM_JOBS_MAX, QRN_SYSTEM_JOBS_MAX},
      {QRN_SYSTEM_JOBS_MAX + 1, QRN_SYSTEM_JOBS_MAX},
      {QRN_SYSTEM_JOBS_MAX + 808, QRN_SYSTEM_JOBS_MAX},
  };
  for (const auto& c : cases) {
    g_jobs_to_list = c.jobs;
    g_jobs_freed = -1;
    NetConnRec conn{};
    std::vector<PrintRequest> out;
    NS_AddSystemJobs(&conn, &out);
    EXPECT_EQ(out.size(), c.listed) << c.jobs;
    EXPECT_EQ(g_jobs_freed, c.jobs) << "jobs freed of " << c.jobs;
    EXPECT_STREQ(out[0].id, "*1");
    delete conn.names;
  }
}

}  // namespace
