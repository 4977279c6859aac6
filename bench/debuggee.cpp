// The benchmark's debuggee. argv[1] names the scene; each scene stops at the line marked
// "// bench: <scene>" and then loops there forever, so that every step gives a fresh stop in the
// same frame with the same variables. The output scene writes 20 MiB and exits.
#include <unistd.h>

#include <cstring>
#include <vector>

volatile int sink;

static int add(int a, int b) {
    return a + b;
}

static void Stepping() {
    int a = 0, b = 1, c = 2, d = 3;
    double ratio = 0.5;
    const char* name = "stepping";
    sink = static_cast<int>(ratio) + name[0];
    for (int i = 0;; ++i) {
        a = add(a, i);  // bench: step
        b = add(b, a);
        c = add(c, b);
        d = add(d, c);
    }
}

static void Continuing() {
    for (int i = 0;; ++i) {
        sink = i;  // bench: continue
    }
}

static int Deep(int depth) {
    if (depth > 0) return Deep(depth - 1) + 1;
    for (int i = 0;; ++i) {
        sink = i;  // bench: deep
        sink = -i;
    }
}

#define LOCALS10(p)                                                                         \
    int p##0 = 0, p##1 = 1, p##2 = 2, p##3 = 3, p##4 = 4, p##5 = 5, p##6 = 6, p##7 = 7,     \
        p##8 = 8, p##9 = 9;                                                                 \
    sink = p##0 + p##1 + p##2 + p##3 + p##4 + p##5 + p##6 + p##7 + p##8 + p##9;

static void Locals() {
    LOCALS10(a) LOCALS10(b) LOCALS10(c) LOCALS10(d) LOCALS10(e)
    LOCALS10(f) LOCALS10(g) LOCALS10(h) LOCALS10(i) LOCALS10(j)
    LOCALS10(k) LOCALS10(l) LOCALS10(m) LOCALS10(n) LOCALS10(o)
    LOCALS10(p) LOCALS10(q) LOCALS10(r) LOCALS10(s) LOCALS10(t)
    for (int round = 0;; ++round) {
        sink = round;  // bench: locals
        sink = -round;
    }
}

#define FIELDS10(p) int p##0, p##1, p##2, p##3, p##4, p##5, p##6, p##7, p##8, p##9;
struct Wide {
    FIELDS10(a) FIELDS10(b) FIELDS10(c) FIELDS10(d) FIELDS10(e)
    FIELDS10(f) FIELDS10(g) FIELDS10(h) FIELDS10(i) FIELDS10(j)
    FIELDS10(k) FIELDS10(l) FIELDS10(m) FIELDS10(n) FIELDS10(o)
    FIELDS10(p) FIELDS10(q) FIELDS10(r) FIELDS10(s) FIELDS10(t)
};

static void Arrays() {
    static constexpr int kArraySize = 100000;
    static constexpr int kVectorSize = 1000000;
    int big[kArraySize];
    std::vector<int> numbers(kVectorSize);
    int* many = numbers.data();  // sliced by the memory measure
    Wide wide;
    for (int i = 0; i < kArraySize; ++i) big[i] = i;
    for (int i = 0; i < kVectorSize; ++i) many[i] = i;
    std::memset(&wide, 0, sizeof(wide));
    for (int i = 0;; ++i) {
        sink = big[i % kArraySize];  // bench: array
        sink = numbers[i % kVectorSize] + wide.a0;
    }
}

static void Output() {
    static char chunk[64 * 1024];
    std::memset(chunk, 'x', sizeof(chunk));
    chunk[sizeof(chunk) - 1] = '\n';
    sink = 0;  // bench: output
    for (int i = 0; i < 320; ++i) {
        for (size_t done = 0; done < sizeof(chunk);) {
            ssize_t n = write(STDOUT_FILENO, chunk + done, sizeof(chunk) - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
}

int main(int argc, char** argv) {
    const char* scene = argc > 1 ? argv[1] : "";
    if (std::strcmp(scene, "step") == 0) Stepping();
    if (std::strcmp(scene, "continue") == 0) Continuing();
    // 5,002 frames of Deep on main and the C runtime's three: 5,006 in all.
    if (std::strcmp(scene, "deep") == 0) Deep(5001);
    if (std::strcmp(scene, "locals") == 0) Locals();
    if (std::strcmp(scene, "array") == 0) Arrays();
    if (std::strcmp(scene, "output") == 0) Output();
    return 0;
}
