/*
 * Adds the squares 1 + 4 + 9 in a loop and prints 14.
 */
#include <stdio.h>

static int sum_of_squares(int count) {
    int sum = 0;
    for (int n = 1; n <= count; ++n) sum += n * n;
    return sum;  // demo: stop here
}

int main(void) {
    int sum = sum_of_squares(3);
    printf("the sum of the first three squares is %d\n", sum);
    return 0;
}
