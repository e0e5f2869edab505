#!/usr/bin/env bash
# Every C++ source in the project's one format (.clang-format): a file that
# clang-format would change fails the stage, naming the file.
set -euo pipefail
cd "$(dirname "$0")/../.."
status=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run -Werror "$file" 2>/dev/null; then
    echo "not formatted: $file (clang-format -i $file)"
    status=1
  fi
done < <(git ls-files -z '*.cpp' '*.h')
exit $status
