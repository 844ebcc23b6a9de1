// tablestore (being built).
namespace qirn {}
