// Server application (being built).
namespace qirn {}
