// The model's tests run on one processor each. Generation uses as many
// threads as the process is granted processors, and those threads meet at
// every step of a token: beside the other tests that ctest runs at once, a
// tiny model's second then becomes minutes. Granted one processor, the rule
// is the same and each test takes the time its work takes.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <vector>

int main(int argc, char** argv) {
    cpu_set_t granted;
    CPU_ZERO(&granted);
    if (sched_getaffinity(0, sizeof(granted), &granted) == 0) {
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &granted)) cpus.push_back(cpu);
        if (!cpus.empty()) {
            // Tests started together land on different processors.
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpus[static_cast<std::size_t>(getpid()) % cpus.size()], &one);
            sched_setaffinity(0, sizeof(one), &one);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
