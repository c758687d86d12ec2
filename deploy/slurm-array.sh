#!/bin/bash
# Renders one product list across a Slurm job array: each task renders the rows of its shard
# (--shard auto takes K and N from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT), onto shared
# storage. Submit from the folder holding products.csv:
#   sbatch deploy/slurm-array.sh
# or with another size: sbatch --array=0-31 deploy/slurm-array.sh
#SBATCH --job-name=kilnshot
#SBATCH --array=0-7
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --time=02:00:00
#SBATCH --output=kilnshot-%A_%a.log
set -euo pipefail

list=${LIST:-products.csv}
# kilnshot from the container image where the cluster runs containers, else from the PATH.
if [[ -n ${KILNSHOT_IMAGE:-} ]]; then
  run=(apptainer exec --bind "$PWD" "$KILNSHOT_IMAGE" kilnshot)
else
  run=(kilnshot)
fi
# One worker per core the task was given; --skip-existing makes a re-submitted array do only
# what is missing or older than its covers.
exec "${run[@]}" --list "$list" --shard auto --jobs "${SLURM_CPUS_PER_TASK:-1}" --skip-existing
